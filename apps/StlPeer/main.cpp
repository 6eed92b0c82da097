// Runs one session connection in either role over a stream socket, for peers outside the process.
//
//   StlPeer (--listen|--connect) <tcp:127.0.0.1:PORT|unix:PATH> [--server] [--resp-ms N]
//           [--ping-ms N] [--max-block N] [--log-level N]
//
// Standard input, one command a line: "connect", "disconnect", "send <text>", "sendsize <n>",
// "quit". Standard output, one JSON object a line: {"event":"connected"}, {"event":"data",
// "size":N,"crc":N}, {"event":"disconnected","cause":"dc..."}, {"event":"log","path":..,
// "tag":..,"text":..}, {"event":"error","text":..}.
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "NyLogV2/IFormatter.h"
#include "NyLogV2/IOutputDevice.h"
#include "NyLogV2/LogRecord.h"
#include "NyLogV2/LogRoot.h"
#include "SessTranspLayer/StlConnection.h"
#include "SessTranspLayer/StlPacket.h"
#include "StreamCarrier.h"
#include "Utils/DelayInit.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace {

std::mutex g_outMutex;

void Emit(const nlohmann::json& j)
{
    const std::lock_guard<std::mutex> lock(g_outMutex);
    std::fputs((j.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

class JsonFormatter final : public NyLogV2::IFormatter {
public:
    std::wstring Format(const NyLogV2::LogRecord& r) override
    {
        const nlohmann::json j = {{"event", "log"},
                                  {"path", r.m_path},
                                  {"tag", r.m_tagName},
                                  {"text", Utils::UnicodeToUtf8(r.m_message)}};
        return Utils::Utf8ToUnicode(j.dump());
    }
    std::wstring Header() override { return {}; }
    std::wstring Describe() override { return L"json"; }
};

class StdoutDevice final : public NyLogV2::IOutputDevice {
public:
    void Write(const std::wstring& text) override
    {
        const std::lock_guard<std::mutex> lock(g_outMutex);
        std::fputs((Utils::UnicodeToUtf8(text) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    std::wstring Describe() override { return L"stdout"; }
};

class User final : public SessTranspLayer::IStl2Owner {
public:
    void OnSessionConnected(std::uint64_t id) override
    {
        Emit({{"event", "connected"}, {"id", id}});
    }
    void OnSessionData(const Utils::ByteArray& payload, std::uint64_t) override
    {
        Emit({{"event", "data"}, {"size", payload.Size()}, {"crc", SessTranspLayer::StlCrc(payload.Data(), payload.Size())}});
    }
    void OnSessionDisconnected(SessTranspLayer::DiscCause cause, std::uint64_t) override
    {
        Emit({{"event", "disconnected"}, {"cause", cause.ToString()}});
    }
};

struct Options {
    std::string address;
    bool listen = false;
    SessTranspLayer::StlConfig cfg;
    int logLevel = 7;
};

bool ParseArgs(int argc, char** argv, Options& o)
{
    o.cfg.m_mode = 1;
    bool haveAddress = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--listen" || arg == "--connect") {
            o.listen = arg == "--listen";
            o.address = next();
            haveAddress = !o.address.empty();
        } else if (arg == "--server") {
            o.cfg.m_mode = 0;
        } else if (arg == "--resp-ms") {
            o.cfg.m_respTimeoutMs = std::stoi(next());
        } else if (arg == "--ping-ms") {
            o.cfg.m_pingPeriodMs = std::stoi(next());
        } else if (arg == "--max-block") {
            o.cfg.m_maxPacketSize = static_cast<std::uint32_t>(std::stoul(next()));
        } else if (arg == "--log-level") {
            o.logLevel = std::stoi(next());
        } else {
            return false;
        }
    }
    return haveAddress && o.cfg.m_respTimeoutMs > 0 && o.cfg.m_pingPeriodMs > 0 && o.cfg.m_maxPacketSize >= 32 &&
           o.logLevel > 0 && o.logLevel < 32;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    try {
        if (!ParseArgs(argc, argv, o)) {
            std::fputs("usage: StlPeer (--listen|--connect) <tcp:HOST:PORT|unix:PATH> [--server] [--resp-ms N] "
                       "[--ping-ms N] [--max-block N] [--log-level N]\n",
                       stderr);
            return 2;
        }
    } catch (const std::exception&) {
        std::fputs("bad number in the arguments\n", stderr);
        return 2;
    }
    Utils::DelayInitHost::Instance().DoInit();
    NyLogV2::LogRoot::Instance().ChangeDirections([](NyLogV2::LogDirections& dirs) {
        dirs.Items().clear();
        dirs.Add({"json", std::make_shared<JsonFormatter>(), std::make_shared<StdoutDevice>()});
    });

    User user;
    std::unique_ptr<NyLogV2::Log> log;
    std::unique_ptr<StlPeer::StreamCarrier> carrier;
    std::unique_ptr<SessTranspLayer::StlConnection> conn;
    std::unique_ptr<Utils::ThreadContext> context;
    std::string failure;
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = "StlPeer";
    iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread& thread) {
        context.reset(new Utils::ThreadContext(thread.CreateContext()));
        try {
            log = std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Peer");
            log->SetLevel(NyLogV2::LevelToMask(o.logLevel), true);
            carrier = std::make_unique<StlPeer::StreamCarrier>(o.address, o.listen);
            conn = std::make_unique<SessTranspLayer::StlConnection>(o.cfg, *log, user, *carrier);
            carrier->Start();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    });
    if (!failure.empty()) {
        Emit({{"event", "error"}, {"text", failure}});
        return 1;
    }

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        context->RunSync(
            [&] {
                if (line == "connect") {
                    conn->Connect();
                } else if (line == "disconnect") {
                    conn->Disconnect();
                } else if (Utils::StartsWith(line, "send ") && line.size() > 5) {
                    conn->SendData(Utils::ByteArray(line.substr(5)));
                } else if (Utils::StartsWith(line, "sendsize ")) {
                    const unsigned long n = std::strtoul(line.c_str() + 9, nullptr, 10);
                    if (n == 0 || n > SessTranspLayer::StlPacket::kMaxDataSize + 1ul) {
                        Emit({{"event", "error"}, {"text", "bad size: " + line.substr(9)}});
                        return;
                    }
                    Utils::ByteArray data(static_cast<std::uint32_t>(n), 0);
                    for (std::uint32_t i = 0; i < data.Size(); ++i)
                        data.MutableData()[i] = static_cast<std::uint8_t>(i * 7);
                    conn->SendData(data);
                } else if (!line.empty()) {
                    Emit({{"event", "error"}, {"text", "unknown command: " + line}});
                }
            },
            20000);
    }
    context->RunSync(
        [&] {
            carrier.reset();
            conn.reset();
            log.reset();
        },
        20000);
    context.reset();
    return 0;
}
