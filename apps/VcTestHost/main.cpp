// A desktop client's channel host for the plug-in: loads libCorvane.so, calls its entry on a host
// thread, plays the desktop side (a softphone over the session, or the echo test's peer) and takes
// commands on standard input, one a line:
//
//   connect | cut | terminate | quit | wait <ms>
//   loss <p> | corrupt <p> | delay <ms> | chunk <n> | stall on|off | drop-down <n>
//   stream-start <name> [<port>] the softphone sends StreamStartData {name, PCMU SDP pair}; the remote
//                                side is 127.0.0.1:<port> (4002 when not given)
//   send <hex>                   the softphone sends a control block
//   raw <total> <flags> <hex> [<handle delta>]   one channel chunk as given (contract or not)
//   garbage <n>                  n random bytes as one channel message
//   echo <first> <count>         (echo mode) a channel message of little-endian counters
//
// Standard output, one JSON object a line: {"event":"entry","result":N}, {"event":"session",
// "state":..}, {"event":"reply","size":N,"hex":..}, {"event":"sent","hex":..}, {"event":"raw",..},
// {"event":"channel",..}, {"event":"error","text":..}. The plug-in's own log lines may interleave,
// even within a line; with --events-fd the events go to that descriptor instead, whole.
//
//   VcTestHost --plugin <libCorvane.so> [--mode session|echo] [--seed N] [--null-entry-points]
//              [--events-fd N]
#include <dlfcn.h>

#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <thread>

#include "HostChannel.h"
#include "NyLogV2/LogRoot.h"
#include "Peer.h"
#include "Utils/DelayInit.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace {

using namespace VcTestHost;

struct Options {
    std::string plugin;
    std::string mode = "session";
    std::uint32_t seed = 1;
    bool nullEntryPoints = false;
    int eventsFd = -1;
};

bool ParseArgs(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (arg == "--plugin")
            o.plugin = next();
        else if (arg == "--mode")
            o.mode = next();
        else if (arg == "--seed")
            o.seed = static_cast<std::uint32_t>(std::stoul(next()));
        else if (arg == "--null-entry-points")
            o.nullEntryPoints = true;
        else if (arg == "--events-fd")
            o.eventsFd = std::stoi(next());
        else
            return false;
    }
    return !o.plugin.empty() && (o.mode == "session" || o.mode == "echo");
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    try {
        if (!ParseArgs(argc, argv, o)) {
            std::fputs("usage: VcTestHost --plugin <path> [--mode session|echo] [--seed N] [--null-entry-points] "
                       "[--events-fd N]\n",
                       stderr);
            return 2;
        }
    } catch (const std::exception&) {
        std::fputs("bad number in the arguments\n", stderr);
        return 2;
    }
    if (o.eventsFd >= 0)
        SetEventsFd(o.eventsFd);
    Utils::DelayInitHost::Instance().DoInit();
    // The host's own records stay quiet; the events are the output.
    NyLogV2::LogRoot::Instance().ChangeDirections([](NyLogV2::LogDirections& dirs) { dirs.Items().clear(); });

    void* module = ::dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        Emit({{"event", "error"}, {"text", std::string("dlopen: ") + ::dlerror()}});
        return 1;
    }
    auto entry = reinterpret_cast<VxChEntryFn>(::dlsym(module, VX_CHANNEL_ENTRY_SYMBOL));
    if (entry == nullptr) {
        Emit({{"event", "error"}, {"text", "no entry " VX_CHANNEL_ENTRY_SYMBOL}});
        return 1;
    }

    HostChannel host(o.seed);
    std::mt19937 garbage(o.seed);
    std::unique_ptr<NyLogV2::Log> log;
    std::unique_ptr<Softphone> softphone;
    std::unique_ptr<EchoPeer> echo;
    std::unique_ptr<Utils::ThreadContext> context;
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = "DesktopPeer";
    iCore::ThreadRunnerFunc runner(profile, [&](iCore::MsgThread& thread) {
        context.reset(new Utils::ThreadContext(thread.CreateContext()));
        log = std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Desktop");
        if (o.mode == "session")
            softphone = std::make_unique<Softphone>(host, *log);
        else
            echo = std::make_unique<EchoPeer>(host);
    });

    const std::int32_t result = host.Start(entry, o.nullEntryPoints);
    Emit({{"event", "entry"}, {"result", result}});

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        try {
            if (cmd == "quit") {
                break;
            } else if (cmd == "connect") {
                host.Connect();
            } else if (cmd == "cut") {
                host.Cut();
            } else if (cmd == "terminate") {
                host.Terminate();
                Emit({{"event", "terminated"}});
            } else if (cmd == "wait") {
                int ms = 0;
                in >> ms;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            } else if (cmd == "loss" || cmd == "corrupt") {
                double p = 0;
                in >> p;
                cmd == "loss" ? host.SetLoss(p) : host.SetCorrupt(p);
            } else if (cmd == "delay") {
                int ms = 0;
                in >> ms;
                host.SetDelay(ms);
            } else if (cmd == "chunk") {
                std::uint32_t n = 0;
                in >> n;
                host.SetChunk(n);
            } else if (cmd == "drop-down") {
                int n = 0;
                in >> n;
                host.DropDown(n);
            } else if (cmd == "stall") {
                std::string on;
                in >> on;
                host.Stall(on == "on");
            } else if (cmd == "stream-start" && softphone) {
                std::string name;
                int port = 0;
                in >> name;
                if (!(in >> port))
                    port = 4002;
                context->RunSync(
                    [&] {
                        const Bytes block = softphone->StreamStart(name, port);
                        Emit({{"event", "sent"}, {"hex", Hex(block.data(), block.size())}});
                        softphone->Send(block);
                    },
                    20000);
            } else if (cmd == "send" && softphone) {
                std::string hex;
                in >> hex;
                context->RunSync([&] { softphone->Send(FromHex(hex)); }, 20000);
            } else if (cmd == "raw") {
                std::uint32_t total = 0;
                std::uint32_t flags = 0;
                std::string hex;
                std::uint32_t delta = 0;
                in >> total >> flags >> hex >> delta;
                host.RawChunk(hex == "-" ? Bytes() : FromHex(hex), total, flags, delta);
            } else if (cmd == "garbage") {
                std::size_t n = 0;
                in >> n;
                Bytes bytes(n);
                for (auto& b : bytes)
                    b = static_cast<std::uint8_t>(garbage());
                if (!host.DesktopSend(bytes))
                    Emit({{"event", "error"}, {"text", "channel closed"}});
            } else if (cmd == "echo" && echo) {
                std::uint32_t first = 0;
                std::uint32_t count = 0;
                in >> first >> count;
                Bytes message(count * 4);
                for (std::uint32_t i = 0; i < count; ++i)
                    for (int b = 0; b < 4; ++b)
                        message[4 * i + b] = static_cast<std::uint8_t>((first + i) >> (8 * b));
                context->RunSync([&] { echo->Send(message); }, 20000);
            } else if (!cmd.empty()) {
                Emit({{"event", "error"}, {"text", "unknown command: " + line}});
            }
        } catch (const std::exception& e) {
            Emit({{"event", "error"}, {"text", std::string("bad command: ") + e.what()}});
        }
    }
    context->RunSync(
        [&] {
            softphone.reset();
            echo.reset();
            log.reset();
        },
        20000);
    context.reset();
    Emit({{"event", "exit"}});
    std::fflush(stdout);
    // The plug-in's threads keep running, as in a host that never unloads it.
    std::_Exit(0);
}
