#pragma once

#include "KelbryMedia/Generators.h"
#include "PjShared/PjMediaSourceBase.h"

namespace PjShared {

// Endless zeros, mono 8000 Hz in 20 ms frames: keeps the sound port running.
class SilenceMediaSource : public PjMediaSourceBase {
public:
    SilenceMediaSource();
    NextFrameResult NextFrame(const NyDsp::RawFrame<short>& f) override;
    PjAudioParams AudioParams() const override { return {1, 8000, 16, 160}; }

private:
    KelbryMedia::ProgGenerator m_gen{/*loop=*/true};
};

}  // namespace PjShared
