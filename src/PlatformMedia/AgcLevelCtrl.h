#pragma once

#include <cstdint>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"
#include "iCore/MsgObject.h"

namespace PlatformMedia {

// Applies the automatic gain control's corrections to the microphone's system level through a
// getter (percent, negative when unreadable) and a setter (percent). Lives on one message thread.
class AgcLevelCtrl : public iCore::MsgObject {
public:
    // pLog may be made after this object; it is written to only by corrections.
    AgcLevelCtrl(NyLogV2::Log* pLog, const boost::function<int()>& getter, const boost::function<void(int)>& setter);

    // Raises (or lowers) the level by delta percent, not below minLevel; on the object's thread,
    // or posted there.
    void Correct(std::int32_t delta, std::int32_t minLevel);

    std::int32_t LastSetLevel() const { return m_lastSetLevel; }

private:
    void DoCorrect(std::int32_t delta, std::int32_t minLevel);

    std::int32_t m_lastSetLevel = -1;
    boost::function<int()> m_getter;
    boost::function<void(int)> m_setter;
    NyLogV2::Log* m_pLog;
};

}  // namespace PlatformMedia
