#include "PlatformMedia/VolumeObserverSet.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

namespace PlatformMediaImpl {

namespace {

// Finer than the servers' volume steps (1/65536).
constexpr float kSameLevel = 1e-4f;

bool Same(float a, float b)
{
    return std::fabs(a - b) < kSameLevel;
}

}  // namespace

struct VolumeObserverSet::Observer {
    PlatformMedia::AudioDeviceType type;
    std::wstring id;
    Utils::ThreadContext* context;  // null once stopped
    VolumeCallback callback;
    float last;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

// One observer in the set, for as long as it lives.
class VolumeObserverSet::Registration final : public AudioDeviceVolumeObserverImplBase {
public:
    Registration(std::weak_ptr<VolumeObserverSet> set, std::shared_ptr<Observer> observer)
        : m_set(std::move(set)), m_observer(std::move(observer))
    {
    }

    ~Registration() override
    {
        if (std::shared_ptr<VolumeObserverSet> set = m_set.lock())
            set->Remove(m_observer.get());
    }

    void Stop() override
    {
        m_observer->alive->store(false);
        if (std::shared_ptr<VolumeObserverSet> set = m_set.lock())
            set->Stop(m_observer.get());
    }

private:
    std::weak_ptr<VolumeObserverSet> m_set;
    std::shared_ptr<Observer> m_observer;
};

std::unique_ptr<AudioDeviceVolumeObserverImplBase> VolumeObserverSet::Add(const Utils::ThreadContext& context,
                                                                          PlatformMedia::AudioDeviceType type,
                                                                          const std::wstring& id, float current,
                                                                          const VolumeCallback& callback)
{
    auto observer = std::make_shared<Observer>(
        Observer{type, id, &const_cast<Utils::ThreadContext&>(context), callback, current});
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_observers.push_back(observer);
    }
    return std::make_unique<Registration>(weak_from_this(), observer);
}

void VolumeObserverSet::Stop(Observer* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    observer->context = nullptr;
}

void VolumeObserverSet::Remove(const Observer* observer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.erase(std::remove_if(m_observers.begin(), m_observers.end(),
                                     [observer](const auto& o) { return o.get() == observer; }),
                      m_observers.end());
}

void VolumeObserverSet::RecordOwnSet(const std::wstring& id, float level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const Clock::time_point now = Clock::now();
    const auto [at, added] = m_ownSets[id].try_emplace(level, now);
    if (!added) {
        at->second = now;
        return;
    }
    if (++m_ownCount >= m_dropAt)
        DropOldOwnSets(now);
}

bool VolumeObserverSet::Own(const std::wstring& id, float level, Clock::time_point now) const
{
    const auto levels = m_ownSets.find(id);
    if (levels == m_ownSets.end())
        return false;
    for (auto s = levels->second.upper_bound(level - kSameLevel);
         s != levels->second.end() && s->first < level + kSameLevel; ++s) {
        if (now - s->second <= kOwnSetWindow)
            return true;
    }
    return false;
}

void VolumeObserverSet::DropOldOwnSets(Clock::time_point now)
{
    for (auto device = m_ownSets.begin(); device != m_ownSets.end();) {
        OwnLevels& levels = device->second;
        for (auto s = levels.begin(); s != levels.end();) {
            if (now - s->second > kOwnSetWindow) {
                s = levels.erase(s);
                --m_ownCount;
            } else {
                ++s;
            }
        }
        device = levels.empty() ? m_ownSets.erase(device) : std::next(device);
    }
    m_dropAt = std::max(kFirstDrop, 2 * m_ownCount);
}

void VolumeObserverSet::Changed(const std::wstring& id, float level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool own = Own(id, level, Clock::now());
    for (const std::shared_ptr<Observer>& o : m_observers) {
        if (o->context == nullptr || o->id != id || Same(o->last, level))
            continue;
        o->last = level;
        if (own)
            continue;
        PlatformMedia::AudioDeviceVolumeInfo info{o->type, id, level};
        o->context->RunAsync([alive = o->alive, callback = o->callback, info] {
            if (alive->load())
                callback(info);
        });
    }
}

}  // namespace PlatformMediaImpl
