#include "NyDsp/DtmfDetector.h"

#include <QMutexLocker>

#include "ESS/Assert.h"
#include "NyDsp/DtmfTables.h"
#include "NyDsp/span_dtmf.h"
#include "Utils/GlobalMutex.h"

namespace NyDsp {

struct DtmfDetector::DtmfState : dtmf_rx_state_t {};

namespace {

void ForwardDigits(void* user, const char* digits, int count)
{
    static_cast<DtmfDetector*>(user)->OnDetect(digits, count);
}

}  // namespace

DtmfDetector::DtmfDetector(const DtmfDetectorProfile& profile) : m_state(new DtmfState()), m_profile(profile)
{
    const DtmfToneTable& tones = DtmfTones(m_profile.special);
    for (int i = 0; i < 4; ++i) {
        m_state->table.cols.push_back(static_cast<float>(tones.cols[i]));
        m_state->table.rows.push_back(static_cast<float>(tones.rows[i]));
    }
    {
        QMutexLocker lock(&Utils::GlobalMutex());
        dtmf_rx_init(m_state.get(), &ForwardDigits, this, m_profile.sampleRate);
        dtmf_rx_set_params(m_state.get(), m_profile.twist, m_profile.reverseTwist, m_profile.threshold);
    }
    m_detected.clear();
}

DtmfDetector::~DtmfDetector() = default;

void DtmfDetector::PutSample(int sample)
{
    const short value = static_cast<short>(sample);
    dtmf_rx(m_state.get(), &value, 1);
}

const std::string& DtmfDetector::TakeDetected()
{
    m_taken.clear();
    if (!m_detected.empty()) {
        m_taken.swap(m_detected);
        m_detected.clear();
    }
    return m_taken;
}

void DtmfDetector::OnDetect(const char* digits, int len)
{
    ESS_ASSERT(len > 0);
    for (int i = 0; i < len; ++i) {
        ESS_ASSERT(PossibleSymbols().find(digits[i]) != std::string::npos);
        m_detected.push_back(digits[i]);
    }
}

const std::string& DtmfDetector::PossibleSymbols()
{
    static const std::string symbols = "0123456789*#ABCD";
    return symbols;
}

}  // namespace NyDsp
