#include "NyLogV2/Udp/LogUdpOutput.h"

#include "ESS/ToWide.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyNet/HostAddr.h"
#include "NyNet/NetThread.h"
#include "NyNet/UdpSocket.h"
#include "Utils/ByteArray.h"
#include "Utils/LexicalCast.h"
#include "Utils/SafeRef.h"
#include "Utils/TextEncodings.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"

#include <fmt/format.h>

#include <atomic>
#include <stdexcept>

namespace NyLogV2 {

namespace {

constexpr std::size_t kPieceBytes = 512;

}  // namespace

class LogUdpOutput::Body final : public iCore::MsgObject, public NyNet::IUdpSocketToUser {
public:
    Body(iCore::MsgThread& thread, const std::string& destination)
        : iCore::MsgObject(thread, OwnedByThread),
          m_socket(thread, Utils::SafeRef<NyNet::IUdpSocketToUser>(this, this)),
          m_destinationText(destination)
    {
        // A destination or socket that cannot be used blocks the output instead of ending the
        // process; reported from the loop, as the creator may hold the log root's lock while it
        // waits here.
        try {
            if (!m_socket.Bind(NyNet::HostAddr(NyNet::HostAddr::shAny, 0))) {
                throw std::runtime_error("can't bind a local port");
            }
            m_destination = ParseDestination(destination);
        } catch (const std::exception& e) {
            const BadLexicalCast* cast = dynamic_cast<const BadLexicalCast*>(&e);
            const std::string message = cast != nullptr ? ESS::ToUtf8(cast->Message()) : e.what();
            PostLambda([this, message] { Block(message); });
        }
    }

    void Send(const std::wstring& text)
    {
        CheckContext();
        if (!m_enabled.load() || m_blocked.load()) {
            return;
        }
        const std::string bytes = Utils::UnicodeToUtf8(text);
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPieceBytes) {
            std::string piece = bytes.substr(offset, kPieceBytes);
            if (offset + kPieceBytes < bytes.size()) {
                piece += "[...]";
            }
            m_socket.SendData(Utils::ByteArray(piece), m_destination);
        }
    }

    bool SetEnabled(bool enabled) { return m_enabled.exchange(enabled); }

    std::wstring Describe() const
    {
        return ESS::ToWide(fmt::format("{} {} {}", m_destinationText, m_enabled.load() ? "enabled" : "disabled",
                                       m_blocked.load() ? "blocked" : "ok"));
    }

private:
    static NyNet::HostAddr ParseDestination(const std::string& destination)
    {
        const std::size_t colon = destination.find(':');
        if (colon == std::string::npos) {
            throw std::runtime_error("no port in '" + destination + "'");
        }
        if (colon == 0) {
            throw std::runtime_error("no host in '" + destination + "'");
        }
        const int port = LexicalCastV2<int>(destination.substr(colon + 1));
        if (port < 0 || port > 65535) {
            throw std::runtime_error("bad port " + std::to_string(port));
        }
        return NyNet::HostAddr(destination.substr(0, colon), port);
    }

    void OnData(boost::shared_ptr<NyNet::SocketData> /*data*/) override {}

    void OnError(boost::shared_ptr<NyNet::SocketError> error) override { Block(ESS::ToUtf8(error->m_message)); }

    void Block(const std::string& message)
    {
        if (!m_blocked.exchange(true)) {
            LogRoot::RootLog().Add(TagLogError, "UDP device error '{}'", message);
        }
    }

    NyNet::UdpSocket m_socket;
    NyNet::HostAddr m_destination;
    std::atomic<bool> m_enabled = true;
    std::atomic<bool> m_blocked = false;
    std::string m_destinationText;
};

LogUdpOutput::LogUdpOutput(const std::string& destination)
{
    // The network thread makes its log node when it is first asked for. The set-up creates this
    // output under the log root's lock, which that node needs: make it on this thread (the lock is
    // recursive), not on the output's thread while this one waits for it.
    NyNet::NetThread::Instance();
    iCore::ThreadRunnerFuncProfile profile;
    profile.selfEnding = 0;
    profile.name = "log-udp-sock";
    profile.priority = 2;
    profile.creationTimeout = 0;
    profile.joinTimeout = 0;
    profile.anyThreadWaits = false;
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

std::shared_ptr<IOutputDevice> CreateLogUdpOutput(const std::string& destination, bool enabled)
{
    auto output = std::make_shared<LogUdpOutput>(destination);
    if (!enabled)
        output->SetEnabled(false);
    return output;
}

}  // namespace NyLogV2
