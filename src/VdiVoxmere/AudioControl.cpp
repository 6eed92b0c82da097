#include "VdiVoxmere/AudioControl.h"

#include "ESS/Assert.h"

namespace VdiVoxmere {

AudioControl::AudioControl(NyLogV2::Log& parentLog, const boost::function<int()>& getter,
                           const boost::function<void(int)>& setter)
    : MsgObject(OwnedByCreator), m_agc(&m_log, getter, setter), m_getter(getter), m_setter(setter),
      m_log(parentLog, "AudioControl")
{
}

std::int32_t AudioControl::GetMicLevel()
{
    CheckContext();
    return m_getter();
}

void AudioControl::SetMicLevel(std::int32_t level)
{
    PostLambda([this, level] {
        CheckContext();
        m_setter(level);
    });
}

void AudioControl::CorrectMicGain(std::int32_t delta, std::int32_t minLevel)
{
    PostLambda([this, delta, minLevel] {
        CheckContext();
        m_agc.Correct(delta, minLevel);
    });
}

}  // namespace VdiVoxmere
