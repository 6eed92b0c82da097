/*
 * Moves DTMF detection onto a message thread. PutData posts the sample buffer as a message.
 * Process runs on that thread, feeds each sample to the detector and notifies subscribers of every
 * take that is not empty.
 */
#include "NyDsp/RealTimeDtmfDetector.h"

#include <cstdint>
#include <cstring>

#include "ESS/Assert.h"
#include "NyDsp/DtmfDetector.h"
#include "iCore/MsgParam.h"

namespace NyDsp {

RealTimeDtmfDetector::RealTimeDtmfDetector(iCore::MsgThread& thread, unsigned sampleRate, bool special)
    : iCore::MsgObject(thread, iCore::MsgObject::OwnedByCreator)
{
    DtmfDetectorProfile profile;
    profile.twist = 8;
    profile.reverseTwist = 8;
    profile.threshold = -26;
    profile.special = special;
    profile.sampleRate = static_cast<int>(sampleRate);
    m_detector = std::make_unique<DtmfDetector>(profile);
}

RealTimeDtmfDetector::~RealTimeDtmfDetector()
{
    // The detector is destroyed in the destructor body, before any member or the message-object
    // base.
    m_detector.reset();
}

void RealTimeDtmfDetector::PutData(const Utils::ByteArray& samples)
{
    Post(iCore::MakeMsg(this, &RealTimeDtmfDetector::Process, samples, /*keepParam=*/false));
}

void RealTimeDtmfDetector::Process(const Utils::ByteArray& samples)
{
    CheckContext();
    ESS_ASSERT(m_detector);
    // Each sample is two bytes, so the division drops an odd trailing byte.
    const std::uint32_t count = samples.Size() / 2;
    const std::uint8_t* bytes = samples.Data();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int16_t sample;
        // memcpy reads the two bytes in host order and does not need 2-byte alignment.
        std::memcpy(&sample, bytes + 2 * i, sizeof(sample));
        m_detector->PutSample(sample);
        // Taking after every sample reports a digit at the sample that completes it. The reference
        // is used before the next take can replace it.
        const std::string& digits = m_detector->TakeDetected();
        if (!digits.empty())
            m_digitsDetected.Notify(digits);
    }
}

}  // namespace NyDsp
