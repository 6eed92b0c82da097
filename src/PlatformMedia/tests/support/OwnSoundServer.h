#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace PlatformMediaTest {

// Alive and not merely waiting to be reaped (an orphan's reaper may be slow in a container).
bool Running(pid_t pid);

// A sound server of a test's own, in a folder under VX_TEST_TMP: the native protocol, the given
// modules, the given sink and source the defaults. Ended (killed) with the object.
class OwnSoundServer {
public:
    // name: the folder's stem; modules: module-load arguments ("module-null-sink sink_name=…");
    // an empty sink or source name leaves that default alone (a server without devices).
    OwnSoundServer(const std::string& name, const std::vector<std::string>& modules, const std::string& sink,
                   const std::string& source);
    ~OwnSoundServer();
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

    // Empty when the server could not be started.
    const std::string& Server() const { return m_server; }

    // pactl on this server; true when it succeeded.
    bool Pactl(const std::string& args) const;

    // Ends the server at once, as a crash would; true once the signal is sent, or with waitForEnd
    // once the process is gone (the system takes a second or two to reap it).
    bool Kill(bool waitForEnd = false) const;

private:
    std::string Env() const;

    std::string m_dir;
    std::string m_server;
};

}  // namespace PlatformMediaTest
