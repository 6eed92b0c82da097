#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PlatformMedia/AudioDeviceVolumeObserver.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"

namespace PlatformMediaImpl {

// The volume observers of one device layer and the layer's own recent volume sets, which the
// observers do not report. Levels are effective levels: 0.0 while muted. Thread-safe.
class VolumeObserverSet : public std::enable_shared_from_this<VolumeObserverSet> {
public:
    using VolumeCallback = PlatformMedia::IAudioDeviceVolumeCtrl::VolumeCallback;

    // An own set is recognised in the change events of this long after it was made.
    static constexpr std::chrono::milliseconds kOwnSetWindow{500};

    // An observer of the device id whose level is current now; callback runs on context's thread,
    // which must outlive the observer's Stop. Stop drops the reports not yet delivered.
    std::unique_ptr<AudioDeviceVolumeObserverImplBase> Add(const Utils::ThreadContext& context,
                                                           PlatformMedia::AudioDeviceType type, const std::wstring& id,
                                                           float current, const VolumeCallback& callback);

    void RecordOwnSet(const std::wstring& id, float level);
    // The device's level now: reported to the observers for which it differs from what they saw
    // last, unless it is an own set.
    void Changed(const std::wstring& id, float level);

private:
    struct Observer;
    class Registration;
    struct OwnSet {
        std::wstring id;
        float level;
        std::chrono::steady_clock::time_point at;
    };

    void Stop(Observer* observer);
    void Remove(const Observer* observer);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
    std::vector<OwnSet> m_ownSets;
};

}  // namespace PlatformMediaImpl
