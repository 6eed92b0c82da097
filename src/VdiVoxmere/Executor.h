#pragma once

#include <memory>

#include <boost/noncopyable.hpp>
#include <boost/optional.hpp>

#include "KelbryAppSetup/VdiMode.h"
#include "NyNet/HostAddr.h"
#include "Utils/IBasicInterface.h"
#include "Utils/IVirtualDestroy.h"
#include "VdiVoxmere/Voxmere.h"
#include "VoxmereControl/TransportArg.h"

namespace iCore {
class ThreadRunnerFunc;
}

namespace VdiVoxmere {

// Makes what the engine takes from the layers above it (the system's devices, the audio driver
// with its voice stages, the codec); the program implements it. Called once, when the engine
// starts, on the starting thread.
class IEngineServicesFactory : public Utils::IBasicInterface {
public:
    virtual EngineServices CreateServices() = 0;
};

// Owns the engine's message thread "Voxmere". With an active VDI mode its construction sets up the
// configuration ("config.ini" beside the program), the application set-up and logging; in that
// mode it also installs the crash hook, which reads them. Its destruction waits without a limit
// until the engine has ended its thread itself, then frees the set-up.
class ExecutorBase : public Utils::IVirtualDestroy, private boost::noncopyable {
public:
    class EntryInit;

    // services must outlive Start.
    ExecutorBase(KelbryAppSetup::VdiMode mode, IEngineServicesFactory& services);
    ~ExecutorBase() override;

    // Starts the engine's thread and returns once the engine object exists on it; the engine
    // watches process ppid and connects through transport. Once only.
    void Start(const VoxmereControl::TransportArg& transport, long long ppid);

private:
    std::unique_ptr<EntryInit> m_entryInit;  // made only for an active VDI mode
    const bool m_vdiActive;
    IEngineServicesFactory& m_services;
    std::unique_ptr<iCore::ThreadRunnerFunc> m_runner;  // declared last: joined first
};

// The engine started at once with the controller's address, when there is one (else without a
// transport: the engine then ends on its own).
class Executor final : public ExecutorBase {
public:
    Executor(KelbryAppSetup::VdiMode mode, long long ppid, boost::optional<NyNet::HostAddr> address,
             IEngineServicesFactory& services);

private:
    const boost::optional<NyNet::HostAddr> m_address;
};

}  // namespace VdiVoxmere
