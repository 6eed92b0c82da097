/*
 * Sends each log text as UDP datagrams from a thread of its own. The constructor starts that
 * thread, and the Body is made there. Write posts each text to the body's queue; on its thread the
 * body encodes the text as UTF-8, cuts it into pieces and sends them. The first failure, including
 * a bad destination, blocks the body for good: it is reported once through the root log, and every
 * later text is dropped. Enabling and blocking are atomic flags that Describe and SetEnabled use
 * from the caller's thread.
 */
#include "NyLogV2/Output/LogUdpOutput.h"

#include "ESS/ToWide.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/internal/UdpSender.h"
#include "Utils/LexicalCast.h"
#include "Utils/TextEncodings.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"

#include <fmt/format.h>

#include <atomic>
#include <optional>

namespace NyLogV2 {

namespace {

// Bytes of UTF-8 per datagram, not counting the "[...]" mark added to every piece that has a
// successor.
constexpr std::size_t kPieceBytes = 512;

}  // namespace

class LogUdpOutput::Body final : public iCore::MsgObject {
public:
    Body(iCore::MsgThread& thread, const std::string& destination)
        : iCore::MsgObject(thread, OwnedByThread), m_destinationText(destination)
    {
        // The host is everything before the first colon; with no colon the whole text is the host,
        // and the output blocks below.
        const std::size_t colon = destination.find(':');
        m_host = destination.substr(0, colon);
        // A destination without a usable port blocks the output instead of ending the process.
        try {
            if (colon == std::string::npos) {
                throw std::runtime_error("no port in '" + destination + "'");
            }
            const int port = LexicalCastV2<int>(destination.substr(colon + 1));
            if (port < 0 || port > 65535) {
                throw std::runtime_error("bad port " + std::to_string(port));
            }
            m_port = port;
        } catch (const std::exception& e) {
            const BadLexicalCast* cast = dynamic_cast<const BadLexicalCast*>(&e);
            const std::string message = cast != nullptr ? ESS::ToUtf8(cast->Message()) : e.what();
            // Reported from the loop: the creator may hold the log root's lock while it waits here.
            PostLambda([this, message] { OnError(message); });
        }
    }

    void Send(const std::wstring& text)
    {
        CheckContext();
        if (!m_enabled.load() || m_blocked.load()) {
            return;
        }
        const std::string bytes = Utils::UnicodeToUtf8(text);
        // Example: 1200 bytes go as 0..511 and 512..1023, each followed by "[...]", then
        // 1024..1199 alone. A text of exactly 1024 bytes ends its second piece without the mark.
        // An empty text sends nothing.
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPieceBytes) {
            std::string piece = bytes.substr(offset, kPieceBytes);
            if (offset + kPieceBytes < bytes.size()) {
                piece += "[...]";
            }
            // A failed piece drops the rest of this text, and the block then drops every later
            // one.
            if (const std::optional<std::string> error = m_socket.Send(piece, m_host, m_port)) {
                OnError(*error);
                return;
            }
        }
    }

    // Returns the state before the change.
    bool SetEnabled(bool enabled) { return m_enabled.exchange(enabled); }

    std::wstring Describe() const
    {
        return ESS::ToWide(fmt::format("{} {} {}", m_destinationText, m_enabled.load() ? "enabled" : "disabled",
                                       m_blocked.load() ? "blocked" : "ok"));
    }

private:
    void OnError(const std::string& message)
    {
        // The exchange lets only the first error through, so an unreachable destination is
        // reported once, not once per text.
        if (!m_blocked.exchange(true)) {
            LogRoot::RootLog().Add(TagLogError, "UDP device error '{}'", message);
        }
    }

    detail::UdpSender m_socket;
    std::string m_host;
    int m_port = 0;
    std::atomic<bool> m_enabled = true;
    std::atomic<bool> m_blocked = false;
    std::string m_destinationText;
};

LogUdpOutput::LogUdpOutput(const std::string& destination)
{
    iCore::ThreadRunnerFuncProfile profile;
    profile.selfEnding = 0;
    profile.name = "log-udp-sock";
    profile.priority = 2;
    profile.creationTimeout = 0;
    profile.joinTimeout = 0;
    profile.anyThreadWaits = false;
    // The start function runs on the new thread, so the body is built there and belongs to that
    // thread's message loop.
    m_runner = std::make_unique<iCore::ThreadRunnerFunc>(
        profile, [this, destination](iCore::MsgThread& thread) { m_body = new Body(thread, destination); });
}

LogUdpOutput::~LogUdpOutput()
{
    // Stops the thread, which destroys the body with texts still queued.
    m_runner.reset();
}

void LogUdpOutput::Write(const std::wstring& text)
{
    Body* body = m_body;
    body->PostLambda([body, text] { body->Send(text); });
}

std::wstring LogUdpOutput::Describe()
{
    return m_body->Describe();
}

bool LogUdpOutput::SetEnabled(bool enabled)
{
    return m_body->SetEnabled(enabled);
}

namespace detail {

void DrainForTest(LogUdpOutput& output)
{
    iCore::MsgThreadFnBlocked(output.m_body->getMsgThread(), [] {});
}

}  // namespace detail

}  // namespace NyLogV2
