#include "PlatformMedia/VolumeObserverSet.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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
    Utils::ThreadContext* context;
    VolumeCallback callback;
    float last;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

std::shared_ptr<void> VolumeObserverSet::Add(const Utils::ThreadContext& context, PlatformMedia::AudioDeviceType type,
                                             const std::wstring& id, float current, const VolumeCallback& callback)
{
    auto observer = std::make_shared<Observer>(Observer{type, id, &const_cast<Utils::ThreadContext&>(context), callback, current});
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_observers.push_back(observer);
    }
    std::weak_ptr<VolumeObserverSet> set = weak_from_this();
    // The handle: ends the observer's reports, also those already posted.
    struct Handle {
        std::weak_ptr<VolumeObserverSet> set;
        const Observer* observer;
        std::shared_ptr<std::atomic<bool>> alive;
        ~Handle()
        {
            alive->store(false);
            if (std::shared_ptr<VolumeObserverSet> s = set.lock())
                s->Remove(observer);
        }
    };
    return std::make_shared<Handle>(weak_from_this(), observer.get(), observer->alive);
}

bool VolumeObserverSet::Observed(const std::wstring& id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::any_of(m_observers.begin(), m_observers.end(), [&](const auto& o) { return o->id == id; });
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
    m_ownSets.push_back({id, level, std::chrono::steady_clock::now()});
}

void VolumeObserverSet::Changed(const std::wstring& id, float level)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    m_ownSets.erase(std::remove_if(m_ownSets.begin(), m_ownSets.end(),
                                   [&](const OwnSet& s) { return now - s.at > kOwnSetWindow; }),
                    m_ownSets.end());
    const bool own = std::any_of(m_ownSets.begin(), m_ownSets.end(),
                                 [&](const OwnSet& s) { return s.id == id && Same(s.level, level); });
    for (const std::shared_ptr<Observer>& o : m_observers) {
        if (o->id != id || Same(o->last, level))
            continue;
        o->last = level;
        if (own)
            continue;
        const PlatformMedia::AudioDeviceType type = o->type;
        o->context->RunAsync([alive = o->alive, callback = o->callback, type, level] {
            if (alive->load())
                callback(type, level);
        });
    }
}

}  // namespace PlatformMediaImpl
