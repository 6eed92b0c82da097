#pragma once

#include "NyDsp/RawFrame.h"
#include "Opus/Error.h"
#include "Utils/StatisticElement.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace Opus {

using Statistic = Utils::StatisticElement<int, std::int64_t, unsigned int>;

struct EncoderParams {
    int m_sampleRate = 48000;
    int m_chCount = 1;
    bool m_fec = false;
    int m_complexity = 5;
    int m_packetLossPerc = 0;
    bool m_dtx = false;
    bool m_predictionDisabled = false;
    boost::optional<int> m_bitrate;
    bool m_vbr = true;
};

// An encoder (VoIP application, voice signal) whose state lives in one buffer. Construction and
// control failures are raised as Result::Exception; one thread at a time.
class Encoder {
public:
    explicit Encoder(const EncoderParams& params);
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    // Raising control calls: a set request with a value, a get request into *value.
    void Ctl(int request, int value);
    void Ctl(int request, int* value);
    // A set request whose failure is returned.
    Result CtlResult(int request, int value);

    // The packet length in bytes.
    ResultTx<unsigned> Encode(const NyDsp::RawFrame<short>& frameIn, unsigned char* frameOut, unsigned frameOutSize);

    // Samples handed to each encode; bytes of each packet.
    const Statistic& InStat() const { return m_inStat; }
    const Statistic& OutStat() const { return m_outStat; }

private:
    OpusEncoder* State();

    std::vector<unsigned char> m_handle;
    Statistic m_inStat;
    Statistic m_outStat;
    unsigned m_chCount;
};

}  // namespace Opus
