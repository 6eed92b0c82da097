#include "PjsAudioDev/aec/WebRTCAec2.h"

#include <mutex>

#include <QMutex>
#include <QMutexLocker>

#include <api/audio/echo_canceller3_factory.h>
#include <modules/audio_processing/audio_buffer.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <rtc_base/logging.h>

#include "ESS/Assert.h"

namespace PjsAudioDev {

namespace {

// The library writes its own records to stderr unless told once per process.
void SilenceLibraryLog()
{
    static std::once_flag once;
    std::call_once(once, [] { rtc::LogMessage::LogToDebug(rtc::LS_NONE); });
}

class WebRTCAec2 final : public IAec {
public:
    WebRTCAec2(const NyLogV2::Log& log, unsigned samplesPerFrame, unsigned clockRate)
        : m_log(log, "WEBRTC-AEC-2"),
          m_samplesPerFrame(samplesPerFrame),
          m_clockRate(clockRate),
          m_streamConfig(static_cast<int>(clockRate), 1)
    {
        ESS_ASSERT(clockRate == 16000 || clockRate == 32000 || clockRate == 48000);
        m_micBuffer = std::make_unique<webrtc::AudioBuffer>(clockRate, 1, clockRate, 1, clockRate, 1);
        m_spkBuffer = std::make_unique<webrtc::AudioBuffer>(clockRate, 1, clockRate, 1, clockRate, 1);
        ESS_ASSERT(m_samplesPerFrame == m_micBuffer->num_frames());
        SilenceLibraryLog();
        m_factory = std::make_unique<webrtc::EchoCanceller3Factory>();
        m_echoControl = m_factory->Create(static_cast<int>(clockRate), 1, 1);
    }

    bool ProcessSpkFrame(NyDsp::RawFrame<short>& frame) override
    {
        QMutexLocker lock(&m_mutex);
        m_spkBuffer->CopyFrom(frame.m_data, m_streamConfig);
        if (m_spkBuffer->num_bands() > 1)
            m_spkBuffer->SplitIntoFrequencyBands();
        m_echoControl->AnalyzeRender(m_spkBuffer.get());
        return true;
    }

    bool ProcessMicFrame(NyDsp::RawFrame<short>& frame) override
    {
        QMutexLocker lock(&m_mutex);
        m_micBuffer->CopyFrom(frame.m_data, m_streamConfig);
        const bool bands = m_micBuffer->num_bands() > 1;
        if (bands)
            m_micBuffer->SplitIntoFrequencyBands();
        m_echoControl->ProcessCapture(m_micBuffer.get(), /*level_change=*/false);
        if (bands)
            m_micBuffer->MergeFrequencyBands();
        m_micBuffer->CopyTo(m_streamConfig, frame.m_data);
        return true;
    }

    unsigned SamplesPerFrame() const override { return m_samplesPerFrame; }
    unsigned GetFreq() const override { return m_clockRate; }
    int ResetCount() const override { return 0; }

private:
    NyLogV2::Log m_log;
    const unsigned m_samplesPerFrame;
    const unsigned m_clockRate;
    const webrtc::StreamConfig m_streamConfig;
    std::unique_ptr<webrtc::EchoCanceller3Factory> m_factory;
    std::unique_ptr<webrtc::AudioBuffer> m_spkBuffer;
    std::unique_ptr<webrtc::AudioBuffer> m_micBuffer;
    std::unique_ptr<webrtc::EchoControl> m_echoControl;
    QMutex m_mutex;
};

}  // namespace

std::unique_ptr<IAec> CreateWebRTCAec2(const NyLogV2::Log& log, unsigned samplesPerFrame, unsigned clockRate)
{
    return std::make_unique<WebRTCAec2>(log, samplesPerFrame, clockRate);
}

}  // namespace PjsAudioDev
