#include "PjsAudioDev/agc/MicLevel.h"

#include <cstdlib>
#include <exception>

#include "AppUtils/AppConfig.h"
#include "ESS/Assert.h"
#include "PjsAudioDev/agc/AutomaticGainControl.h"
#include "Utils/StringUtils.h"

namespace PjsAudioDev {

namespace {

class TrackingTag : public NyLogV2::UserTag {};

int ActiveMinLevel(const VoiceStages::ProfileAccessor& fnProfile)
{
    const DrvProfile::Ptr p = fnProfile();
    const bool on = p->m_agcEnabled && p->m_aecEnabled && !p->NoCalls() &&
                    p->m_preferredSampleRate / 1000 * static_cast<unsigned>(p->m_aecDelayMaxMs) != 0;
    return on ? p->m_agcMinLevelPerc : 0;
}

}  // namespace

class MicLevel::Impl {
public:
    Impl(const NyLogV2::Log& log, unsigned clockRate, VoiceStages::ProfileAccessor profile,
         VoiceStages::CorrectMicGain correct, const AppUtils::AppConfig* config)
        : m_log(log, "MicLev"),
          m_fnProfile(std::move(profile)),
          m_agc(m_log, clockRate, config),
          m_fnCorrectMicGain(std::move(correct))
    {
        m_minLevel = ActiveMinLevel(m_fnProfile);
        ESS_ASSERT(m_fnCorrectMicGain);
        if (m_minLevel < 1)
            m_log.Add(NyLogV2::TagInfo, "AGC is disabled");
        else
            m_log.Add(NyLogV2::TagInfo, "AGC is enabled, min level (%) = {}", m_minLevel);
    }

    void ProcessFrame(int frameNumber, NyDsp::RawFrame<short> frame)
    {
        AgcStep(frame);
        if (frameNumber % 10 == 0) {
            const DrvProfile::Ptr p = m_fnProfile();
            const bool was = m_tracking;
            m_tracking = p->m_micLevelTracking;
            if (m_tracking != was && m_tracking) {
                m_intervalCount = m_intervalMax = m_accMax = m_smooth = m_smoothCount = 0;
            }
            m_minLevel = ActiveMinLevel(m_fnProfile);
        }
        if (!m_tracking)
            return;
        if (const std::optional<int> v = Track(frameNumber, frame)) {
            const int level = static_cast<int>(*v * (1.0 / 32768) * 100);
            m_log.Add(m_trackingTag, "value: {}%", level);
            const DrvProfile::Ptr p = m_fnProfile();
            if (p->m_micLevelTracking && p->m_micLevelNotification)
                p->m_micLevelNotification->Notify(level);
        }
    }

    bool IsActive() const { return m_minLevel > 0; }

private:
    void AgcStep(NyDsp::RawFrame<short> frame)
    {
        if (m_minLevel <= 0 || !m_fnCorrectMicGain)
            return;
        int delta = 0;
        switch (m_agc.Process(frame.m_data, frame.m_count)) {
        case Agc::gsUpFast: delta = 5; break;
        case Agc::gsUp: delta = 1; break;
        case Agc::gsDown: delta = -1; break;
        case Agc::gsDownFast: delta = -5; break;
        case Agc::gsNone: return;
        }
        try {
            m_fnCorrectMicGain(delta, m_minLevel);
        } catch (const std::exception& e) {
            m_log.Add(NyLogV2::TagError, "Can`t set mic level {}. AGC switched off.", e.what());
            m_fnCorrectMicGain = nullptr;
        }
    }

    std::optional<int> Track(int frameNumber, NyDsp::RawFrame<short> frame)
    {
        const std::string label = TimeLabel(frameNumber + 1);
        m_intervalMax = std::max(m_intervalMax, IntervalMaxValueFromFrame(frame));
        if (++m_intervalCount == 15) {
            m_accMax = m_intervalMax;
            m_intervalCount = 0;
            m_intervalMax = 0;
            m_log.Add(m_trackingTag, "AccMax {}: {}", label, m_accMax);
        }
        if (++m_smoothCount == 5) {
            m_smoothCount = 0;
            m_smooth = static_cast<int>(m_smooth + (m_accMax - m_smooth) * 0.45);
            m_log.Add(m_trackingTag, "Smooth {}: {}", label, m_smooth);
            return m_smooth;
        }
        return std::nullopt;
    }

    NyLogV2::Log m_log;
    TrackingTag m_trackingTag;
    VoiceStages::ProfileAccessor m_fnProfile;
    bool m_tracking = false;
    int m_intervalCount = 0;
    int m_intervalMax = 0;
    int m_accMax = 0;
    int m_smooth = 0;
    int m_smoothCount = 0;
    Agc::AutomaticGainControl m_agc;
    VoiceStages::CorrectMicGain m_fnCorrectMicGain;
    int m_minLevel = 0;
};

MicLevel::MicLevel(const NyLogV2::Log& log, unsigned clockRate, VoiceStages::ProfileAccessor profile,
                   VoiceStages::CorrectMicGain correct, const AppUtils::AppConfig* config)
    : m_impl(std::make_unique<Impl>(log, clockRate, std::move(profile), std::move(correct), config))
{
}

MicLevel::~MicLevel() = default;

void MicLevel::ProcessFrame(int frameNumber, NyDsp::RawFrame<short> frame)
{
    m_impl->ProcessFrame(frameNumber, frame);
}

bool MicLevel::IsActive() const
{
    return m_impl->IsActive();
}

int MicLevel::IntervalMaxValueFromFrame(NyDsp::RawFrame<short> frame)
{
    ESS_ASSERT(frame.IsValid());
    int best = frame.m_data[0];
    for (unsigned i = 1; i < frame.m_count; ++i) {
        if (std::abs(int(frame.m_data[i])) > std::abs(best))
            best = frame.m_data[i];
    }
    return best;
}

std::string MicLevel::TimeLabel(int n)
{
    const int t = n * 20;
    const int seconds = t / 1000;
    const int ms = t - seconds * 1000;
    return Utils::PadLeft(std::to_string(seconds), 2, '0') + "." + Utils::PadLeft(std::to_string(ms), 3, '0');
}

std::unique_ptr<IMicLevel> CreateMicLevel(const NyLogV2::Log& log, unsigned clockRate,
                                          VoiceStages::ProfileAccessor profile, VoiceStages::CorrectMicGain correct)
{
    const AppUtils::AppConfig* config =
        AppUtils::AppConfigInstanceInitialized() ? &AppUtils::AppConfigInstance() : nullptr;
    return std::make_unique<MicLevel>(log, clockRate, std::move(profile), std::move(correct), config);
}

}  // namespace PjsAudioDev
