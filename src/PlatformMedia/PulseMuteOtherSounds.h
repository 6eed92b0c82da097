#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "NyLogV2/Log.h"
#include "Platform/WinImpl/Thread.h"
#include "PlatformMedia/PulseApi.h"
#include "Utils/IVirtualDestroy.h"

namespace PlatformMediaImpl {

// Plays silence with the role "phone" on the server's default sink for as long as it lives:
// whether other sounds drop is the server's ducking policy (module-role-ducking, or the session
// manager's). The engine's own streams carry the same role, so they are not ducked.
class DuckChat final : public Platform::Thread {
public:
    DuckChat(const PulseApi& api, const std::string& server);
    ~DuckChat() override;

    // Starts the stream; AudioDeviceError when it is not playing within the time-out. Once.
    void Start();

private:
    enum class State { Starting, Playing, Failed };

    void Run() override;
    void SetState(State state);
    static void OnWrite(pa_stream* s, std::size_t bytes, void* self);

    const PulseApi& m_api;
    const std::string m_server;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Starting;
    pa_mainloop* m_loop = nullptr;  // under m_mutex, while Run runs
    bool m_started = false;
};

class PulseMuteOtherSounds final : public Utils::IVirtualDestroy {
public:
    // AudioDeviceError when the silent stream does not start.
    PulseMuteOtherSounds(NyLogV2::Log& log, const std::string& server);
    ~PulseMuteOtherSounds() override;

private:
    NyLogV2::Log m_log;
    std::unique_ptr<DuckChat> m_chat;
};

}  // namespace PlatformMediaImpl
