#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Utils/IVirtualDestroy.h"
#include "Utils/VirtDestroyList.h"
#include "VoxmereControl/VxcTcpTransp.h"

namespace NyLogV2 {
class Log;
}

namespace VdiCommon::PluginBridge {

// A new engine-facing server and its bound port in decimal ("-1" when it could not listen).
struct ServerCreated {
    std::unique_ptr<VoxmereControl::IVxcServerTransp> m_transp;
    std::string m_port;
};

// A started engine: the launcher to hold and the engine's process id (0 when none was started).
struct ClientLaunched {
    std::unique_ptr<Utils::IVirtualDestroy> m_launcher;
    std::int64_t m_pid = 0;
};

// How the bridge makes its engine side and starts the engine. The server then takes a connection
// only from the started engine's process.
struct PluginBridgeProf {
    std::function<ServerCreated(NyLogV2::Log& log, VoxmereControl::IVxcTranspEvents& events)> m_createServer;
    std::function<ClientLaunched(NyLogV2::Log& log, const std::string& port)> m_launchClient;

    void AssertValid() const;
};

// The bridge between the channel session and the engine's TCP connection, on a message thread
// "Bridge" of its own: when the session is connected it opens a server and starts the engine;
// every block from one side goes unchanged to the other; when the engine's connection ends it
// restarts the engine through a session restart, at most kRestartLimit times within
// kRestoreLimitMs of the first (in debug mode the environment variable VX_RESTORE_LIMIT_MS, a
// positive decimal, replaces that period). Destroying the list stops the thread and the bridge with it.
std::unique_ptr<Utils::VirtDestroyList> ExecPluginBridge();

constexpr int kRestartLimit = 3;
constexpr int kRestoreLimitMs = 300000;

// The engine's launcher: starts the engine program beside the plug-in, detached, with the VDI
// mode, the host's process id and "127.0.0.1:<port>". A missing or refused program is an Error
// line and stops the calling message thread (and so the bridge).
ClientLaunched LaunchClient(NyLogV2::Log& log, const std::string& port);

// The engine program's path: "../Voxmere.exe" beside the plug-in's folder on Windows, "Voxmere" in
// that folder on other systems.
std::wstring MediaExePath(const std::wstring& modulePath, int osType);

}  // namespace VdiCommon::PluginBridge
