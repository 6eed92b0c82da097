#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>

#include <pjmedia-audiodev/vxsnd_dev.h>

#include "PlatformMedia/AudioDevice.h"
#include "PlatformMedia/AudioDeviceEvent.h"

namespace PlatformMediaImpl {

// The process's virtual devices, one set shared with the media library's driver in its virtual
// mode: every change is handed to the driver for its next device list. Ids are "sink:" or
// "source:" + the device's id. Per direction the first device is the default.
//
// With VX_VIRTUAL_AUDIO_CTL naming a path, a UNIX datagram socket there takes one command per
// datagram from other processes and answers the sender: "add output|input <id> <name>",
// "remove <id>", "default output|input <id>", "volume <id> <0..1>", "mute <id> 0|1" (answer "ok"
// or "error: ..."), and "dump" (the state as JSON). These act as another program would: their
// events reach the listeners on the socket's thread.
class VirtualAudioSet {
public:
    struct Listener {
        boost::function<void(const PlatformMedia::AudioDeviceEvent&)> onEvent;
        // The device's effective level (0.0 while muted).
        boost::function<void(const std::wstring& id, float level)> onVolume;
    };

    static VirtualAudioSet& Instance();
    ~VirtualAudioSet();
    VirtualAudioSet(const VirtualAudioSet&) = delete;
    VirtualAudioSet& operator=(const VirtualAudioSet&) = delete;

    // Listeners are called one change at a time; releasing the handle waits for a call in progress.
    std::shared_ptr<void> Listen(const Listener& listener);

    // Speakers, then microphones.
    PlatformMedia::AudioDeviceList Devices(PlatformMedia::AudioDeviceType type) const;
    // The effective level of the device; false when it does not exist.
    bool Level(const std::wstring& id, float* level) const;

    // False (nothing changed) for an unknown id or a bad argument.
    bool Add(bool output, const std::string& id, const std::string& name);
    bool Remove(const std::string& id);
    bool SetDefault(bool output, const std::string& id);
    // Level and mute of a device by its layer id.
    bool SetVolume(const std::wstring& id, float level, bool mute);

    // Ducking objects alive now.
    void Duck(int delta);
    std::string Dump() const;
    // One control command; its answer.
    std::string Execute(const std::string& command);

private:
    VirtualAudioSet();

    struct ListenerEntry;
    struct Entry {
        pjsub_vxsnd_virtual_dev dev;
        std::string name;  // full length; the driver's copy may be cut
    };
    // Index of the device, or -1.
    int Find(const std::string& id) const;
    // Hands the set to the driver; under m_mutex.
    void Publish();
    // Under m_mutex: level and/or mute of device index.
    bool Change(const std::string& id, const float* level, const bool* mute, std::wstring* layerId, float* effective);
    void Tell(const PlatformMedia::AudioDeviceEvent& event);
    void TellVolume(const std::wstring& id, float level);
    // Under m_mutex.
    std::wstring DefaultId(bool output) const;
    void ServeControl(int fd);

    mutable std::mutex m_mutex;
    pjsub_vxsnd_config m_cfg{};
    std::vector<Entry> m_devs;
    int m_ducking = 0;

    std::mutex m_listenersMutex;
    std::vector<ListenerEntry*> m_listeners;

    int m_controlFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_control;
};

}  // namespace PlatformMediaImpl
