#include "EngineEntry.h"

#include <optional>
#include <string>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/StandardTags.h"
#include "NyNet/Addr.h"
#include "Platform/WinImpl/TerminationSignals.h"
#include "VdiVoxmere/Console.h"

namespace VdiVoxmere {

namespace {

constexpr const char* kUsage = "entry arg: vdiMode ppid [host:port]";

// An address the network layer can take: a host and a port of 0..65535.
bool Usable(const NyNet::Addr& addr)
{
    return !addr.host.empty() && addr.port >= 0 && addr.port <= 65535;
}

int Run(const Utils::ArgStringList& params)
{
    if (params.size() != 3) {
        PrintLine(kUsage);
        return -1;
    }
    KelbryAppSetup::VdiMode mode;
    if (!mode.FromString(params[0], /*throwOnError=*/false)) {
        PrintLine("wrong arg: vdiMode");
        return -1;
    }
    const long long ppid = std::stoll(params[1]);
    boost::optional<NyNet::HostAddr> address;
    if (params[2].find(':') != std::string::npos) {
        const NyNet::Addr addr(params[2], "");
        if (!Usable(addr)) {
            PrintLine(kUsage);
            return -1;
        }
        address = NyNet::HostAddr(addr.host, addr.port);
    }
    // A session's end (logout) and Ctrl+C end the engine in order, as its parent's end does.
    Platform::CatchTerminationSignals();
    const std::unique_ptr<IEngineServicesFactory> services = CreateProgramServices();
    {
        // Destroyed at once: its destruction waits until the engine has ended its thread.
        const Executor executor(mode, ppid, address, *services);
    }
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "Exit!");
    return 0;
}

}  // namespace

int RunEntry(const Utils::ArgStringList& params)
{
    return Run(params);
}

int RunAppEntry(const Utils::ArgStringList& params)
{
    return Run(params);
}

}  // namespace VdiVoxmere
