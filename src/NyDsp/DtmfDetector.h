#pragma once

#include <memory>
#include <string>

namespace NyDsp {

struct DtmfDetectorProfile {
    int twist = 8;          // dB by which the row group may exceed the column group
    int reverseTwist = 8;   // dB by which the column group may exceed the row group
    int threshold = -26;    // minimum level of each group, dB
    bool special = false;   // the special tone table instead of the standard one
    int sampleRate = 8000;  // Hz
};

// Finds DTMF digits in 16-bit samples fed one at a time. A digit is reported once, at the end of
// the second consecutive 102-sample block that decides on it. One thread at a time; allocates
// nothing per sample except when digits arrive.
class DtmfDetector {
public:
    explicit DtmfDetector(const DtmfDetectorProfile& profile);
    ~DtmfDetector();
    DtmfDetector(const DtmfDetector&) = delete;
    DtmfDetector& operator=(const DtmfDetector&) = delete;

    // The low 16 bits of sample are taken as a signed 16-bit sample.
    void PutSample(int sample);

    // The digits found since the previous take, oldest first; empty when none. The reference stays
    // valid until the next take.
    const std::string& TakeDetected();

    // The receiver's digit callback; not for other callers.
    void OnDetect(const char* digits, int len);

    // "0123456789*#ABCD".
    static const std::string& PossibleSymbols();

    struct DtmfState;

private:
    std::unique_ptr<DtmfState> m_state;
    DtmfDetectorProfile m_profile;
    std::string m_detected;
    std::string m_taken;
};

}  // namespace NyDsp
