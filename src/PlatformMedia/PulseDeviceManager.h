#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/WinImpl/Win32/SafeCOM.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"
#include "PlatformMedia/PulseApi.h"
#include "PlatformMedia/VolumeObserverSet.h"

namespace PlatformMediaImpl {

// The device layer on a PulseAudio server: sinks are speakers, sources other than monitors are
// microphones, ids are "sink:" or "source:" + the server's name, names are descriptions, and the
// server's default of each direction is the communications default. Volumes are device volumes.
// Change events and volume reports come from the client library's own thread. A server that goes
// away is reconnected from that thread with a growing pause between tries; while it is gone the
// lists are empty and device calls fail, and its return raises one event.
class PulseDeviceManager final : public AudioDeviceManagerImplBase {
public:
    // server empty: the library's own lookup (PULSE_SERVER). AudioDeviceError when the library is
    // missing or the server is not ready within timeoutMs.
    PulseDeviceManager(bool changeNotification, const std::string& server = {}, unsigned timeoutMs = 1000);
    ~PulseDeviceManager() override;

    AudioDeviceList GetDevices(AudioDeviceType type) override;
    float GetSystemBoostById(AudioDeviceType type, const std::wstring& id) override;
    float GetVolumeById(AudioDeviceType type, const std::wstring& id) override;
    bool SetVolumeById(AudioDeviceType type, const std::wstring& id, float level) override;
    std::shared_ptr<void> SubscribeVolumeById(const Utils::ThreadContext& context, AudioDeviceType type,
                                              const std::wstring& id, const VolumeCallback& callback) override;
    std::shared_ptr<Utils::IVirtualDestroy> CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                  const std::wstring& name) override;

    // Whether a server answers at server (empty: the library's lookup) within timeoutMs.
    static bool Reachable(const std::string& server, unsigned timeoutMs);

private:
    class Lock;
    struct Unopened {};
    struct DeviceState;
    struct PendingRead;

    // Not yet connected.
    PulseDeviceManager(bool changeNotification, const std::string& server, Unopened);
    // Connects and reads the devices; false (and closed) when the library is missing or the
    // server is not ready within timeoutMs.
    bool Open(unsigned timeoutMs);
    void Close();
    // A new context connecting to the server (on the library's thread once it runs); false when the
    // connection could not even begin.
    bool Connect();
    // Whether calls can reach the server now (under the lock).
    bool Ready() const;

    static void OnContextState(pa_context* c, void* self);
    static void OnRetryTime(pa_mainloop_api* api, pa_time_event* e, const struct timeval* tv, void* self);
    static void OnEvent(pa_context* c, pa_subscription_event_type_t t, std::uint32_t index, void* self);

    // Waits for an operation started under the lock; false when it did not start or was cancelled.
    bool Wait(pa_operation* op);
    void ReadDefaults(std::string* sink, std::string* source);
    // The device's state by id; false when it does not exist.
    bool ReadDevice(const std::wstring& id, DeviceState* state);
    // Library thread: the event's device changed, appeared or went.
    void OnDeviceEvent(bool sink, pa_subscription_event_type_t type, std::uint32_t index);
    void OnServerChanged();
    void OnDeviceRead(PendingRead* read);
    void OnDefaultsRead(PendingRead* read);
    std::unique_ptr<PendingRead> TakeRead(PendingRead* read);
    // Library thread: the connection was lost, or a try to reconnect failed.
    void OnLost();
    void ScheduleRetry();
    // Library thread: a reconnected context is ready; subscribe and read the devices again.
    void Resync();
    // Library thread: a device listed by a reconnected context.
    template <class Info>
    void OnListedAgain(const std::wstring& id, const Info& info);
    void OnResynced();

    // The apartment of the thread that made the manager, which must also end it.
    Win32::SafeCOM m_com{true};
    const PulseApi* m_api;
    const std::string m_server;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    std::shared_ptr<VolumeObserverSet> m_observers = std::make_shared<VolumeObserverSet>();
    // Library thread (or under the lock): ids by index, and the defaults last seen.
    std::map<std::uint32_t, std::wstring> m_sinkIds;
    std::map<std::uint32_t, std::wstring> m_sourceIds;
    std::string m_defaultSink;
    std::string m_defaultSource;
    std::vector<std::unique_ptr<PendingRead>> m_reads;
    // Library thread (or under the lock): the reconnection's state.
    bool m_established = false;
    pa_time_event* m_retry = nullptr;
    bool m_retryArmed = false;
    unsigned m_retryDelayMs = 0;
};

}  // namespace PlatformMediaImpl
