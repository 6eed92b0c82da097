#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PlatformMedia/AudioDeviceVolumeObserver.h"
#include "PlatformMedia/IAudioDeviceVolumeCtrl.h"

namespace PlatformMediaImpl {

// The volume observers of one device layer and the layer's own recent volume sets, which the
// observers do not report. Levels are effective levels: 0.0 while muted. Thread-safe. An own set
// and a change cost O(log n) in the levels set within the window, and a burst of sets of one level
// keeps one entry.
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
    using Clock = std::chrono::steady_clock;
    // The levels of a device's own sets, each with the time it was last set.
    using OwnLevels = std::map<float, Clock::time_point>;

    void Stop(Observer* observer);
    void Remove(const Observer* observer);
    // Under the mutex.
    bool Own(const std::wstring& id, float level, Clock::time_point now) const;
    void DropOldOwnSets(Clock::time_point now);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Observer>> m_observers;
    std::map<std::wstring, OwnLevels> m_ownSets;
    // Levels held over all devices, and the count at which the old ones are dropped next: twice
    // what the last drop left, so each set pays for a constant share of the drops.
    static constexpr std::size_t kFirstDrop = 64;
    std::size_t m_ownCount = 0;
    std::size_t m_dropAt = kFirstDrop;
};

}  // namespace PlatformMediaImpl
