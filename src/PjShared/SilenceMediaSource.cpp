#include "PjShared/SilenceMediaSource.h"

#include <memory>

#include "ESS/Assert.h"

namespace PjShared {

SilenceMediaSource::SilenceMediaSource()
{
    m_gen.Add(std::make_unique<KelbryMedia::GenSilence>(-1));
}

PjMediaSourceBase::NextFrameResult SilenceMediaSource::NextFrame(const NyDsp::RawFrame<short>& f)
{
    ESS_ASSERT(f.IsValid());
    unsigned written = 0;
    while (written < f.m_count && !m_gen.End())
        f.m_data[written++] = static_cast<short>(m_gen.Next());
    return {static_cast<std::int32_t>(written), written != f.m_count};
}

}  // namespace PjShared
