#pragma once

#include <memory>
#include <string>

#include "Utils/ByteArray.h"
#include "Utils/Notification.h"
#include "iCore/MsgObject.h"

namespace NyDsp {

class DtmfDetector;

// Runs a DTMF detector (twist 8, reverse twist 8, threshold -26 dB) on a message thread, away from
// the audio thread that hands it the samples. Each new digit is announced as a one-character
// string to the subscribers of m_digitsDetected, on the detector's thread.
class RealTimeDtmfDetector : public iCore::MsgObject {
public:
    // Bound to thread, which must be running; special picks the special tone table.
    RealTimeDtmfDetector(iCore::MsgThread& thread, unsigned sampleRate, bool special);
    // Subscribers release their handles before the detector goes.
    ~RealTimeDtmfDetector() override;

    // Any thread: posts the samples (16-bit, host byte order, mono; an odd last byte is ignored)
    // and returns at once. The buffer's bytes are shared, not copied.
    void PutData(const Utils::ByteArray& samples);

    // Subscribed and notified on the detector's thread only.
    Utils::Notification<std::string, Utils::details::NotificationStrategyThreadUnsafe> m_digitsDetected;

private:
    void Process(const Utils::ByteArray& samples);

    std::unique_ptr<DtmfDetector> m_detector;
};

}  // namespace NyDsp
