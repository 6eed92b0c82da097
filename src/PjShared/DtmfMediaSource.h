#pragma once

#include <mutex>
#include <string>

#include "NyDsp/DtmfGenerator.h"
#include "PjShared/PjMediaSourceBase.h"

namespace PjShared {

// DTMF tones at 8000 Hz mono in 20 ms frames: 180 ms of each digit's tones at -28 dB, 40 ms of
// pause. Digits are added on the engine thread, samples taken on the device thread.
class DtmfMediaSource : public PjMediaSourceBase {
public:
    // Digits outside "0123456789*#ABCD" raise NyDsp::BadDtmfDigits.
    DtmfMediaSource(const std::string& digits, bool special);

    // The end comes with the call after the last sample.
    NextFrameResult NextFrame(const NyDsp::RawFrame<short>& f) override;
    std::int64_t Duration() const override { return 180; }
    PjAudioParams AudioParams() const override { return {1, 8000, 16, 160}; }

private:
    std::mutex m_mutex;
    NyDsp::DtmfGenerator m_gen;
};

}  // namespace PjShared
