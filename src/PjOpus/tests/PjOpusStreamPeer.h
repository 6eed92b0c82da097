// A media-library stream with the Opus factory made the engine's way, fed by a raw peer over
// 127.0.0.1 one packet per frame, and plain libopus fed the same packets and losses. The stream's
// jitter-buffer proxy holds one frame, so its output frame k plays packet k - 1 and its first frame
// is a concealment of nothing; libopus alone is driven alike.
#pragma once

#include "NyLogV2/LogRoot.h"
#include "PjOpus/IOpusCodec.h"
#include "PlainConcealment.h"
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace PjOpusTest {

using StreamTest::Samples;

class OpusStreamFixture : public StreamTest::StreamRxFixture {
protected:
    void SetUp() override
    {
        // As the engine does: the factory first, then the codec registration.
        m_opus = PjOpus::IOpusCodec::Create({NyLogV2::LogRoot::RootLog(), nullptr, {}});
        StreamRxFixture::SetUp();
    }
    void TearDown() override
    {
        StreamRxFixture::TearDown();
        m_opus.reset();
    }

    // One frame of the stream's output, spf samples (silence where it gave none).
    Samples NextFrame(unsigned spf)
    {
        Samples f = Get();
        f.resize(spf, 0);
        return f;
    }

    std::unique_ptr<PjOpus::IOpusCodec> m_opus;
};

// libopus alone: decodes what arrives, conceals with opus_decode(NULL) what does not, or
// rebuilds a lost frame from the next packet's redundancy.
class PlainDecoder {
public:
    PlainDecoder(unsigned rate, unsigned spf) : m_spf(spf)
    {
        int err = 0;
        m_dec = opus_decoder_create(static_cast<opus_int32>(rate), 1, &err);
        EXPECT_EQ(err, OPUS_OK);
    }
    ~PlainDecoder() { opus_decoder_destroy(m_dec); }
    PlainDecoder(const PlainDecoder&) = delete;
    PlainDecoder& operator=(const PlainDecoder&) = delete;

    // payload null: lost; fec: the frame before payload, from its redundancy.
    Samples Frame(const std::vector<std::uint8_t>* payload, bool fec = false)
    {
        Samples out(m_spf);
        const int n = opus_decode(m_dec, payload ? payload->data() : nullptr,
                                  payload ? static_cast<opus_int32>(payload->size()) : 0, out.data(),
                                  static_cast<int>(m_spf), fec ? 1 : 0);
        EXPECT_EQ(n, static_cast<int>(m_spf));
        return out;
    }

    // libopus's concealment of the next frame, made on a copy of the state (one block that points
    // nowhere into itself); this decoder stays as it was.
    Samples Concealment() const
    {
        return PlainConcealment(m_dec, m_spf);
    }

private:
    unsigned m_spf;
    OpusDecoder* m_dec = nullptr;
};

// The far end: libopus's encoder at a bit rate, one frame of interleaved samples a packet.
class PlainEncoder {
public:
    PlainEncoder(unsigned rate, int channels, int application, int bitrate) : m_channels(channels)
    {
        int err = 0;
        m_enc = opus_encoder_create(static_cast<opus_int32>(rate), channels, application, &err);
        EXPECT_EQ(err, OPUS_OK);
        if (m_enc)
            opus_encoder_ctl(m_enc, OPUS_SET_BITRATE(bitrate));
    }
    ~PlainEncoder() { opus_encoder_destroy(m_enc); }
    PlainEncoder(const PlainEncoder&) = delete;
    PlainEncoder& operator=(const PlainEncoder&) = delete;

    bool Ok() const { return m_enc != nullptr; }
    // In-band redundancy of each frame in the next packet, for the loss the sender expects.
    void Fec(int lossPercent)
    {
        opus_encoder_ctl(m_enc, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(m_enc, OPUS_SET_PACKET_LOSS_PERC(lossPercent));
    }

    std::vector<std::uint8_t> Encode(const Samples& pcm, unsigned spf)
    {
        std::vector<std::uint8_t> payload(1500);
        const int n = opus_encode(m_enc, pcm.data(), static_cast<int>(spf), payload.data(),
                                  static_cast<opus_int32>(payload.size()));
        EXPECT_GT(n, 0);
        payload.resize(n > 0 ? static_cast<std::size_t>(n) : 0u);
        return payload;
    }

    // One packet of two frames, each of half the samples, as a sender of 10 ms frames joins them
    // into 20 ms packets.
    std::vector<std::uint8_t> EncodeInTwo(const Samples& pcm, unsigned spf)
    {
        const auto middle = pcm.begin() + static_cast<long>(spf / 2 * static_cast<unsigned>(m_channels));
        const std::vector<std::uint8_t> first = Encode(Samples(pcm.begin(), middle), spf / 2);
        const std::vector<std::uint8_t> second = Encode(Samples(middle, pcm.end()), spf / 2);
        OpusRepacketizer* rp = opus_repacketizer_create();
        EXPECT_EQ(opus_repacketizer_cat(rp, first.data(), static_cast<opus_int32>(first.size())), OPUS_OK);
        EXPECT_EQ(opus_repacketizer_cat(rp, second.data(), static_cast<opus_int32>(second.size())), OPUS_OK);
        std::vector<std::uint8_t> payload(1500);
        const int n = opus_repacketizer_out(rp, payload.data(), static_cast<opus_int32>(payload.size()));
        opus_repacketizer_destroy(rp);
        EXPECT_GT(n, 0);
        payload.resize(n > 0 ? static_cast<std::size_t>(n) : 0u);
        return payload;
    }

private:
    OpusEncoder* m_enc = nullptr;
    int m_channels;
};

// Largest sample-to-sample step within [from, to).
inline int LargestStep(const Samples& s, std::size_t from, std::size_t to)
{
    int step = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < s.size(); ++i)
        step = std::max(step, std::abs(s[i] - s[i - 1]));
    return step;
}

inline double PeakDb(const Samples& s, std::size_t from, std::size_t count)
{
    int peak = 0;
    for (std::size_t i = from; i < from + count && i < s.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(s[i])));
    return peak ? 20 * std::log10(peak / 32768.0) : -200;
}

}  // namespace PjOpusTest
