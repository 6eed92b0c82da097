#pragma once

#include <atomic>
#include <cstdint>

#include <boost/function.hpp>

#include "Utils/Notification.h"
#include "VdiVoxmere/MediaTypes.h"
#include "iCore/MsgObject.h"

namespace VdiVoxmere {

// While it lives: the driver reports microphone levels, every fifth of which reaches the level
// callback on this object's thread, and the activity callback keeps the sound device running.
class MicLevelTracker : public iCore::MsgObject {
public:
    MicLevelTracker(IProxyDriver& driver, const boost::function<void(int)>& onLevel,
                    const boost::function<void(bool)>& onActivity);
    ~MicLevelTracker() override;

private:
    void OnDriverLevel(int level);

    boost::function<void(int)> m_onLevel;
    boost::function<void(bool)> m_onActivity;
    IProxyDriver& m_driver;
    std::atomic<std::int32_t> m_counter{0};
    Utils::NotificationHandle m_subscription;
};

}  // namespace VdiVoxmere
