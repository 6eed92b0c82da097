#include "PlatformMedia/AgcLevelCtrl.h"

#include <algorithm>
#include <cstdlib>

#include "NyLogV2/StandardTags.h"

namespace PlatformMedia {

namespace {

// A level read back this close to the one last written counts as unchanged.
constexpr int kSameLevelDistance = 16;

}  // namespace

AgcLevelCtrl::AgcLevelCtrl(NyLogV2::Log* pLog, const boost::function<int()>& getter,
                           const boost::function<void(int)>& setter)
    : MsgObject(OwnedByCreator), m_getter(getter), m_setter(setter), m_pLog(pLog)
{
}

void AgcLevelCtrl::Correct(std::int32_t delta, std::int32_t minLevel)
{
    if (getMsgThread().InCurrentThreadContext())
        DoCorrect(delta, minLevel);
    else
        PostLambda([this, delta, minLevel] { DoCorrect(delta, minLevel); });
}

void AgcLevelCtrl::DoCorrect(std::int32_t delta, std::int32_t minLevel)
{
    CheckContext();
    int current = m_getter();
    // Before the first write there is no level to compare with: a low reading is still a level.
    if (m_lastSetLevel >= 0 && std::abs(current - m_lastSetLevel) < kSameLevelDistance)
        current = m_lastSetLevel;
    if (current < 0)
        return;
    // Clamped before it is compared and stored: a level above 100 kept as the last one would
    // swallow the next steps down.
    const int target = std::clamp(std::max(current + delta, minLevel), 0, 100);
    m_pLog->Add(NyLogV2::TagInfo, "On AgcCorrectrion: currLevel={}% delta={}% setNew={}%", current, delta, target);
    if (target == current)
        return;
    m_setter(target);
    m_lastSetLevel = target;
}

}  // namespace PlatformMedia
