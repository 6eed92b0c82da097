#include "VdiVoxmere/MicLevelTracker.h"

#include "ESS/Assert.h"

namespace VdiVoxmere {

namespace {

constexpr std::int32_t kForwardEvery = 5;

}  // namespace

MicLevelTracker::MicLevelTracker(IProxyDriver& driver, const boost::function<void(int)>& onLevel,
                                 const boost::function<void(bool)>& onActivity)
    : MsgObject(OwnedByCreator), m_onLevel(onLevel), m_onActivity(onActivity), m_driver(driver)
{
    if (m_onActivity)
        m_onActivity(true);
    auto profile = m_driver.Profile();
    profile->m_micLevelTracking = true;
    ESS_ASSERT(profile->m_micLevelNotification);
    m_subscription = profile->m_micLevelNotification->Subscribe([this](int level) { OnDriverLevel(level); });
}

MicLevelTracker::~MicLevelTracker()
{
    if (m_onActivity)
        m_onActivity(false);
    auto profile = m_driver.Profile();
    profile->m_micLevelTracking = false;
    m_subscription.Release();
}

// On the reporting thread, under the profile's lock.
void MicLevelTracker::OnDriverLevel(int level)
{
    if (m_counter.fetch_add(1) % kForwardEvery != 0)
        return;
    PostLambda([this, level] {
        if (m_onLevel)
            m_onLevel(level);
    });
}

}  // namespace VdiVoxmere
