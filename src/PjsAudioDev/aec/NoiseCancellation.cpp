#include "PjsAudioDev/aec/NoiseCancellation.h"

#include <QMutex>
#include <QMutexLocker>

#include <speex/speex_preprocess.h>

#include <fmt/format.h>

#include "ESS/Assert.h"

namespace PjsAudioDev {

namespace {

class NoiseCancellation final : public INoiseCancellation {
public:
    NoiseCancellation(unsigned samplesPerFrame, unsigned clockRate)
        : m_frameSize(static_cast<int>(samplesPerFrame)), m_rate(static_cast<int>(clockRate))
    {
    }

    ~NoiseCancellation() override { Stop(); }

    bool Start() override
    {
        QMutexLocker lock(&m_mutex);
        ESS_ASSERT(!m_state);
        m_state = speex_preprocess_state_init(m_frameSize, m_rate);
        if (m_state) {
            Set(SPEEX_PREPROCESS_SET_DENOISE, 1);
            Set(SPEEX_PREPROCESS_SET_AGC, 0);
            float agcLevel = 8000;
            speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_AGC_LEVEL, &agcLevel);
            Set(SPEEX_PREPROCESS_SET_DEREVERB, 0);
            float zero = 0;
            speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
            speex_preprocess_ctl(m_state, SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
        }
        return m_state != nullptr;
    }

    void ProcessFrame(NyDsp::RawFrame<short>& frame) override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_state)
            return;
        if (static_cast<int>(frame.m_count) != m_frameSize)
            ESS_HALT(fmt::format("bad frame size, got {} expected {}", frame.m_count, m_frameSize));
        speex_preprocess_run(m_state, frame.m_data);
    }

    void Stop() override
    {
        QMutexLocker lock(&m_mutex);
        if (m_state) {
            speex_preprocess_state_destroy(m_state);
            m_state = nullptr;
        }
    }

private:
    void Set(int request, int value) { speex_preprocess_ctl(m_state, request, &value); }

    QMutex m_mutex;
    const int m_frameSize;
    const int m_rate;
    SpeexPreprocessState* m_state = nullptr;
};

}  // namespace

std::unique_ptr<INoiseCancellation> CreateNoiseCancellation(unsigned samplesPerFrame, unsigned clockRate)
{
    return std::make_unique<NoiseCancellation>(samplesPerFrame, clockRate);
}

}  // namespace PjsAudioDev
