#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QRecursiveMutex>

#include "NyLogV2/Log.h"
#include "PjsAudioDev/Api/IAec.h"
#include "SBACP/SBACP.h"

namespace PjsAudioDev {

// The SBACP canceller on 160-sample frames at 16000 Hz. Samples go in and out value for value
// (saturated on the way out). Speaker frames may run at most two ahead of microphone frames once
// both directions run; the third restarts the canceller and is left untouched. Both frame calls
// take one recursive lock; the others read without it.
class SBACPAec final : public IAec {
public:
    // samplesPerFrame is not used (the frame length is the canceller's); maxDelaySamples is only
    // logged. A rate other than 16000 is a failed assertion.
    static std::unique_ptr<IAec> Create(const NyLogV2::Log& log, unsigned samplesPerFrame, int maxDelaySamples,
                                        unsigned sampleRate);

    SBACPAec(const NyLogV2::Log& log, int maxDelaySamples, unsigned sampleRate);
    ~SBACPAec() override;

    bool ProcessSpkFrame(NyDsp::RawFrame<short>& frame) override;
    bool ProcessMicFrame(NyDsp::RawFrame<short>& frame) override;
    unsigned SamplesPerFrame() const override;
    unsigned GetFreq() const override;
    int ResetCount() const override { return m_resetCount; }

    // A canceller output as a 16-bit sample: saturated, otherwise truncated toward zero.
    static short ToSample(float v);

private:
    enum FrameKind { kMic = 1, kSpk = 2 };

    void ValidateFrame(const NyDsp::RawFrame<short>& f) const;
    bool CheckFrameDelta(int kind);
    void WriteToBuff(const short* data, unsigned samples);
    void CopyBuffToFrame(short* data, unsigned samples) const;
    void LogState(const char* label);

    QRecursiveMutex m_mutex;
    C_SBACP m_aec;
    int m_maxDelaySamples;
    int m_maxFrameDelta = 3;
    int m_frameDelta = 0;
    int m_syncState = 0;
    NyLogV2::Log m_log;
    std::vector<float> m_buff;
    std::vector<float> m_buffOut;
    int m_resetCount = 0;
};

}  // namespace PjsAudioDev
