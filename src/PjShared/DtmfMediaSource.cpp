/*
 * Plays a digit string as DTMF from a generator with a fixed profile, filling each frame sample by
 * sample; construction and NextFrame share one mutex.
 */
#include "PjShared/DtmfMediaSource.h"

#include "ESS/Assert.h"

namespace PjShared {

namespace {

NyDsp::DtmfGeneratorProfile Profile(bool special)
{
    NyDsp::DtmfGeneratorProfile p;
    p.power = -28;
    p.toneMs = 180;
    p.pauseMs = 40;
    p.special = special;
    return p;
}

}  // namespace

DtmfMediaSource::DtmfMediaSource(const std::string& digits, bool special) : m_gen(Profile(special))
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gen.Add(digits);
}

PjMediaSourceBase::NextFrameResult DtmfMediaSource::NextFrame(const NyDsp::RawFrame<short>& f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Zero samples with the end flag come only on a call made after the generator is exhausted.
    if (m_gen.SamplesLeft() == 0)
        return {0, true};
    ESS_ASSERT(f.IsValid());
    unsigned written = 0;
    // The last frame may be filled short; samples past written are left as they were.
    while (written < f.m_count && m_gen.SamplesLeft() > 0)
        f.m_data[written++] = static_cast<short>(m_gen.NextSample());
    return {static_cast<std::int32_t>(written), false};
}

}  // namespace PjShared
