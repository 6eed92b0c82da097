/*
 * Tests the Opus wrapper against libopus itself. They cover the error texts and results, the
 * settings the encoder passes through, the decoder's concealment, round trip and buffer errors,
 * forward error correction (FEC) recovery checked sample by sample against a second raw libopus
 * decoder, and packet parsing for each frame-count code. The helpers Tone, Params and
 * SenderPackets build the audio and packets that the cases feed to the wrapper classes.
 */
#include "Opus/Decoder.h"
#include "Opus/Encoder.h"
#include "Opus/Parse.h"
#include "Utils/WidenString.h"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One row of the error-text table: the libopus code, the call name given to Opus::Error, and the
// expected text. The rows show that an empty call name gives the bare code name, a non-empty one
// adds " for method '...'", and a code outside the table reads "Unknown Opus error (n)".
struct ErrorCase {
    int m_code;
    const char* m_call;
    const char* m_text;
};

class OpusErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OpusErrorText, NamesCodeAndCall)
{
    const ErrorCase& c = GetParam();
    EXPECT_EQ(Opus::Error(c.m_code, c.m_call).m_text, c.m_text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OpusErrorText,
    ::testing::Values(ErrorCase{-1, "", "OPUS_BAD_ARG"}, ErrorCase{-2, "", "OPUS_BUFFER_TOO_SMALL"},
                      ErrorCase{-3, "", "OPUS_INTERNAL_ERROR"},
                      ErrorCase{-4, "opus_decode", "OPUS_INVALID_PACKET for method 'opus_decode'"},
                      ErrorCase{-5, "", "OPUS_UNIMPLEMENTED"}, ErrorCase{-6, "", "OPUS_INVALID_STATE"},
                      ErrorCase{-7, "x", "OPUS_ALLOC_FAIL for method 'x'"},
                      ErrorCase{-9, "", "Unknown Opus error (-9)"}));

// Zero and positive values, such as a byte count of 17, are OK results. Only a negative code
// fails, and its error carries the call name.
TEST(OpusError, ResultOfNegativeCodeFailsWithCallName)
{
    EXPECT_TRUE(Opus::ToResult(0, "opus_encode").IsOk());
    EXPECT_TRUE(Opus::ToResult(17, "opus_encode").IsOk());
    const Opus::Result r = Opus::ToResult(-4, "opus_packet_parse");
    ASSERT_FALSE(r.IsOk());
    EXPECT_EQ(r.Err().ToString(), L"OPUS_INVALID_PACKET for method 'opus_packet_parse'");
}

// A sine of amplitude 8000. For example, 320 samples at 16000 Hz is one 20 ms frame, which holds
// 8.8 cycles of 440 Hz.
std::vector<short> Tone(unsigned samples, unsigned rate, double freq = 440.0)
{
    std::vector<short> out(samples);
    for (unsigned i = 0; i < samples; ++i)
        out[i] = static_cast<short>(8000 * std::sin(2 * M_PI * freq * i / rate));
    return out;
}

// A fixed bitrate of 32000 so the settings test can read it back through Ctl.
Opus::EncoderParams Params(int rate, int channels)
{
    Opus::EncoderParams p;
    p.m_sampleRate = rate;
    p.m_chCount = channels;
    p.m_bitrate = 32000;
    return p;
}

// The same 320 samples are read as interleaved. With two channels they make 160 samples per
// channel, so the packet reports 320 / channels samples. InStat still adds the full 320, and
// OutStat adds the packet's byte count.
TEST(OpusEncoder, FrameCountIsSplitAcrossChannels)
{
    std::vector<short> pcm = Tone(320, 16000);
    unsigned char out[1500];
    for (int channels : {1, 2}) {
        Opus::Encoder enc(Params(16000, channels));
        const NyDsp::RawFrame<short> frame(pcm.data(), 320);
        const Opus::ResultTx<unsigned> r = enc.Encode(frame, out, sizeof(out));
        ASSERT_TRUE(r.IsOk());
        EXPECT_EQ(opus_packet_get_nb_samples(out, static_cast<opus_int32>(r.Value()), 16000), 320 / channels);
        EXPECT_EQ(enc.InStat().Sum(), 320);
        EXPECT_EQ(enc.OutStat().Sum(), static_cast<std::int64_t>(r.Value()));
    }
}

// Each EncoderParams field is read back with its GET request. With m_bitrate unset, the bitrate
// must equal what a freshly made libopus VOIP encoder at the same rate and channel count reports.
TEST(OpusEncoder, SettingsReachTheLibraryAndMissingBitrateKeepsItsDefault)
{
    Opus::EncoderParams p = Params(48000, 1);
    p.m_fec = true;
    p.m_packetLossPerc = 15;
    p.m_complexity = 7;
    p.m_vbr = false;
    Opus::Encoder enc(p);
    int v = 0;
    enc.Ctl(OPUS_GET_INBAND_FEC_REQUEST, &v);
    EXPECT_EQ(v, 1);
    enc.Ctl(OPUS_GET_PACKET_LOSS_PERC_REQUEST, &v);
    EXPECT_EQ(v, 15);
    enc.Ctl(OPUS_GET_COMPLEXITY_REQUEST, &v);
    EXPECT_EQ(v, 7);
    enc.Ctl(OPUS_GET_VBR_REQUEST, &v);
    EXPECT_EQ(v, 0);
    enc.Ctl(OPUS_GET_BITRATE_REQUEST, &v);
    EXPECT_EQ(v, 32000);

    p.m_bitrate = boost::none;
    Opus::Encoder plain(p);
    int err = 0;
    OpusEncoder* ref = opus_encoder_create(48000, 1, OPUS_APPLICATION_VOIP, &err);
    ASSERT_EQ(err, OPUS_OK);
    opus_int32 refBitrate = 0;
    opus_encoder_ctl(ref, OPUS_GET_BITRATE(&refBitrate));
    opus_encoder_destroy(ref);
    plain.Ctl(OPUS_GET_BITRATE_REQUEST, &v);
    EXPECT_EQ(v, refBitrate);
}

// Three channels make the constructor throw a Result::Exception whose code is OPUS_BAD_ARG, named
// after opus_encoder_init, and whose message starts "Failed result". Complexity 11 lies outside
// 0..10, so Ctl throws. Loss 101 lies outside 0..100, and CtlResult returns it as a failed result
// instead of throwing.
TEST(OpusEncoder, BadChannelCountAndRefusedControlAreRaised)
{
    try {
        Opus::Encoder enc(Params(48000, 3));
        FAIL() << "no exception";
    } catch (const Opus::Result::Exception& e) {
        EXPECT_EQ(e.Value().m_code, OPUS_BAD_ARG);
        EXPECT_EQ(e.Value().m_text, "OPUS_BAD_ARG for method 'opus_encoder_init'");
        EXPECT_EQ(e.Message().rfind(L"Failed result", 0), 0u);
    }
    Opus::Encoder enc(Params(48000, 1));
    EXPECT_THROW(enc.Ctl(OPUS_SET_COMPLEXITY_REQUEST, 11), Opus::Result::Exception);
    EXPECT_FALSE(enc.CtlResult(OPUS_SET_PACKET_LOSS_PERC_REQUEST, 101).IsOk());
    EXPECT_THROW(Opus::Decoder(44100, 1), Opus::Result::Exception);
}

// A null packet asks for concealment, which fills the whole 320-sample frame. InStat still adds
// the length argument, 77, although no data is read.
TEST(OpusDecoder, NullPacketConcealsAndCountsTheLengthArgument)
{
    Opus::Decoder dec(16000, 1);
    std::vector<short> out(320);
    NyDsp::RawFrame<short> frame(out.data(), 320);
    ASSERT_TRUE(dec.Decode(nullptr, 77, frame, false).IsOk());
    EXPECT_EQ(frame.m_count, 320u);
    EXPECT_EQ(dec.InStat().Sum(), 77);
    EXPECT_EQ(dec.OutStat().Sum(), 320);
}

// Ten frames are encoded and decoded. Frames 0 to 4 are left out of the sums so that start-up does
// not count. The check compares energies rather than samples: a ratio of 1.2 gives 0.79 dB, inside
// the 1 dB limit.
TEST(OpusDecoder, EncodedToneComesBack)
{
    Opus::Encoder enc(Params(16000, 1));
    Opus::Decoder dec(16000, 1);
    std::vector<short> pcm = Tone(320 * 10, 16000);
    unsigned char packet[1500];
    double sig = 0, err = 0;
    for (unsigned f = 0; f < 10; ++f) {
        const Opus::ResultTx<unsigned> r = enc.Encode(NyDsp::RawFrame<short>(pcm.data() + f * 320, 320), packet,
                                                      sizeof(packet));
        ASSERT_TRUE(r.IsOk());
        std::vector<short> out(320);
        NyDsp::RawFrame<short> frame(out.data(), 320);
        ASSERT_TRUE(dec.Decode(packet, r.Value(), frame, false).IsOk());
        ASSERT_EQ(frame.m_count, 320u);
        if (f >= 5) {
            for (unsigned i = 0; i < 320; ++i) {
                // Opus at 16 kHz delays by 6.5 ms (104 samples); compare energies only.
                sig += pcm[f * 320 + i] * double(pcm[f * 320 + i]);
                err += out[i] * double(out[i]);
            }
        }
    }
    const double levelDb = 10 * std::log10(err / sig);
    std::printf("decoded level %.2f dB against the input\n", levelDb);
    EXPECT_LT(std::fabs(levelDb), 1.0);
}

// A 20 ms packet decoded into a 160-sample frame cannot fit, and the failure is named after
// opus_decode.
TEST(OpusDecoder, TooSmallFrameIsAFailedResult)
{
    Opus::Encoder enc(Params(16000, 1));
    std::vector<short> pcm = Tone(320, 16000);
    unsigned char packet[1500];
    const Opus::ResultTx<unsigned> r = enc.Encode(NyDsp::RawFrame<short>(pcm.data(), 320), packet, sizeof(packet));
    ASSERT_TRUE(r.IsOk());
    Opus::Decoder dec(16000, 1);
    std::vector<short> out(160);
    NyDsp::RawFrame<short> frame(out.data(), 160);
    const Opus::Result res = dec.Decode(packet, r.Value(), frame, false);
    ASSERT_FALSE(res.IsOk());
    EXPECT_EQ(res.Err().ToString(), L"OPUS_BUFFER_TOO_SMALL for method 'opus_decode'");
}

// One FEC scenario: how the sender encodes, how long a frame the recovering decode asks for, and
// how many milliseconds at the frame's end the redundancy is expected to rebuild.
struct FecCase {
    const char* m_name;
    int m_rate;
    int m_channels;  // the sender's; the decoder is mono, as the engine's stream
    int m_application;
    bool m_fec;
    int m_bitrate;
    int m_packetMs;
    int m_frameMs;      // what the FEC decode asks for
    bool m_celtBefore;  // the packets before the loss come from a CELT-only sender
    int m_rebuiltMs;    // the frame's end that libopus takes from the redundancy (0: all concealed)
};

// Lets gtest print the case name instead of the structure's bytes.
void PrintTo(const FecCase& c, std::ostream* os) { *os << c.m_name; }

// Packets of a tone whose pitch swings, as a libopus sender makes them.
std::vector<std::vector<unsigned char>> SenderPackets(const FecCase& c, int application, bool fec, int count)
{
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(c.m_rate, c.m_channels, application, &err);
    EXPECT_EQ(err, OPUS_OK);
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(fec ? 1 : 0));
    opus_encoder_ctl(enc, OPUS_SET_PACKET_LOSS_PERC(20));
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(c.m_bitrate));
    opus_encoder_ctl(enc, OPUS_SET_EXPERT_FRAME_DURATION(c.m_packetMs == 40   ? OPUS_FRAMESIZE_40_MS
                                                         : c.m_packetMs == 10 ? OPUS_FRAMESIZE_10_MS
                                                                              : OPUS_FRAMESIZE_20_MS));
    // Samples per channel in one packet; for example, 16000 * 40 / 1000 = 640.
    const int spf = c.m_rate * c.m_packetMs / 1000;
    std::vector<std::vector<unsigned char>> packets;
    for (int k = 0; k < count; ++k) {
        std::vector<short> pcm(static_cast<std::size_t>(spf * c.m_channels));
        for (int i = 0; i < spf; ++i) {
            const double t = static_cast<double>(k * spf + i) / c.m_rate;
            // The pitch swings between 100 and 300 Hz three times a second, so a frame rebuilt
            // from redundancy differs from a concealed one; the check on the rebuilt part depends
            // on this.
            const double pitch = 200 + 100 * std::sin(2 * M_PI * 3 * t);
            const short v = static_cast<short>(8000 * std::sin(2 * M_PI * pitch * t));
            for (int ch = 0; ch < c.m_channels; ++ch)
                pcm[static_cast<std::size_t>(i * c.m_channels + ch)] = v;
        }
        unsigned char packet[1500];
        const int n = opus_encode(enc, pcm.data(), spf, packet, sizeof(packet));
        EXPECT_GT(n, 0);
        // max(n, 0) keeps a failed encode, whose n is negative, from building a range of negative
        // length. EXPECT_GT reports that failure.
        packets.emplace_back(packet, packet + std::max(n, 0));
    }
    opus_encoder_destroy(enc);
    return packets;
}

class OpusDecoderFec : public ::testing::TestWithParam<FecCase> {};

// Packet 10 is lost and packet 11 asked for it: libopus gives a twin decoder's concealment up to
// the part that the redundancy rebuilds, and the decoder says it rebuilt the frame only where
// that part is the whole frame.
TEST_P(OpusDecoderFec, RebuiltOnlyWhatTheRedundancyGives)
{
    const FecCase& c = GetParam();
    constexpr int kLost = 10;
    std::vector<std::vector<unsigned char>> packets = SenderPackets(c, c.m_application, c.m_fec, kLost + 2);
    // Packets 0 to 9 are replaced by CELT-only packets from a restricted-lowdelay sender without
    // FEC. Only the lost packet 10 and packet 11 come from the case's own sender.
    if (c.m_celtBefore) {
        const std::vector<std::vector<unsigned char>> celt =
            SenderPackets(c, OPUS_APPLICATION_RESTRICTED_LOWDELAY, false, kLost);
        std::copy(celt.begin(), celt.end(), packets.begin());
    }
    Opus::Decoder dec(static_cast<unsigned>(c.m_rate), 1);
    int err = 0;
    // A raw libopus decoder fed the same packets. Its concealment of the lost frame is the
    // reference for the part that was not rebuilt.
    OpusDecoder* twin = opus_decoder_create(c.m_rate, 1, &err);
    ASSERT_EQ(err, OPUS_OK);
    // Room for 60 ms at the rate, such as 960 samples at 16 kHz. Each normal decode fits in it.
    const unsigned longest = static_cast<unsigned>(c.m_rate / 1000 * 60);
    std::vector<short> out(longest), concealed(longest);
    for (int k = 0; k < kLost; ++k) {
        const std::vector<unsigned char>& p = packets[static_cast<std::size_t>(k)];
        NyDsp::RawFrame<short> frame(out.data(), longest);
        ASSERT_TRUE(dec.Decode(p.data(), static_cast<unsigned>(p.size()), frame, false).IsOk()) << k;
        EXPECT_FALSE(dec.Rebuilt());
        ASSERT_GT(opus_decode(twin, p.data(), static_cast<opus_int32>(p.size()), concealed.data(),
                              static_cast<int>(longest), 0),
                  0);
    }
    const unsigned room = static_cast<unsigned>(c.m_rate / 1000 * c.m_frameMs);
    // packets[kLost] is never decoded. The following packet is decoded with FEC set so that it
    // stands in for the lost one.
    const std::vector<unsigned char>& next = packets[kLost + 1];
    NyDsp::RawFrame<short> frame(out.data(), room);
    ASSERT_TRUE(dec.Decode(next.data(), static_cast<unsigned>(next.size()), frame, true).IsOk());
    ASSERT_EQ(opus_decode(twin, nullptr, 0, concealed.data(), static_cast<int>(room), 0), static_cast<int>(room));
    opus_decoder_destroy(twin);
    ASSERT_EQ(frame.m_count, room);
    EXPECT_EQ(dec.Rebuilt(), c.m_rebuiltMs == c.m_frameMs);
    // The samples before the rebuilt tail. In Silk10msForA20msFrame at 16 kHz this is 16 * (20 -
    // 10) = 160 concealed samples, followed by 160 rebuilt ones.
    const unsigned head = static_cast<unsigned>(c.m_rate / 1000 * (c.m_frameMs - c.m_rebuiltMs));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + head, concealed.begin())) << "the concealed part";
    // The tail differs from the twin's concealment exactly when the case expects something to be
    // rebuilt.
    EXPECT_EQ(!std::equal(out.begin() + head, out.begin() + room, concealed.begin() + head), c.m_rebuiltMs > 0)
        << "the rebuilt part";
    // Redundancy is expected only from FEC-enabled VOIP senders. This includes SilkAfterCelt,
    // whose earlier packets were CELT.
    EXPECT_EQ(Opus::CarriesRedundancy(next.data(), static_cast<unsigned>(next.size())),
              c.m_fec && c.m_application == OPUS_APPLICATION_VOIP);
}

// Reading the rows: a 40 ms packet cannot rebuild a 20 ms frame, so 0 ms is rebuilt; a 10 ms
// packet rebuilds only the last 10 ms of 20; the CELT-only and no-FEC senders are expected to
// rebuild nothing.
INSTANTIATE_TEST_SUITE_P(
    Senders, OpusDecoderFec,
    ::testing::Values(
        FecCase{"SilkWideband", 16000, 1, OPUS_APPLICATION_VOIP, true, 24000, 20, 20, false, 20},
        FecCase{"SilkWithoutFec", 16000, 1, OPUS_APPLICATION_VOIP, false, 24000, 20, 20, false, 0},
        FecCase{"HybridStereo", 48000, 2, OPUS_APPLICATION_VOIP, true, 32000, 20, 20, false, 20},
        FecCase{"CeltOnly", 48000, 1, OPUS_APPLICATION_RESTRICTED_LOWDELAY, true, 64000, 20, 20, false, 0},
        FecCase{"SilkAfterCelt", 48000, 1, OPUS_APPLICATION_VOIP, true, 32000, 20, 20, true, 0},
        FecCase{"Silk40ms", 16000, 1, OPUS_APPLICATION_VOIP, true, 24000, 40, 40, false, 40},
        FecCase{"Silk40msForA20msFrame", 16000, 1, OPUS_APPLICATION_VOIP, true, 24000, 40, 20, false, 0},
        FecCase{"Silk10msForA20msFrame", 16000, 1, OPUS_APPLICATION_VOIP, true, 24000, 10, 20, false, 10}),
    [](const ::testing::TestParamInfo<FecCase>& info) { return std::string(info.param.m_name); });

// One packet to parse and its expected frame count. code2 has a first frame of 10 bytes and 20
// bytes for the second frame. code3x48 has a count byte of 48, meaning constant size and no
// padding, so 48 one-byte frames of 2.5 ms each. code1Odd has 41 bytes that cannot split into two
// equal frames. code3Zero has a count of 0. code2Short claims a 200-byte first frame in a 7-byte
// packet.
struct ParseCase {
    const char* m_name;
    std::vector<unsigned char> m_packet;
    int m_frames;  // -4: damaged
};

// The head bytes followed by `zeros` bytes of value 0x55.
std::vector<unsigned char> Packet(std::initializer_list<unsigned char> head, std::size_t zeros)
{
    std::vector<unsigned char> p(head);
    p.resize(p.size() + zeros, 0x55);
    return p;
}

class OpusParse : public ::testing::TestWithParam<ParseCase> {};

// A good packet keeps its TOC byte, and every frame it yields must point inside the packet's
// bytes.
TEST_P(OpusParse, FramesOfEachCode)
{
    const ParseCase& c = GetParam();
    Opus::ParseResult res;
    const Opus::Result r = Opus::Parse(c.m_packet.data(), static_cast<unsigned>(c.m_packet.size()), res);
    if (c.m_frames < 0) {
        ASSERT_FALSE(r.IsOk());
        EXPECT_EQ(r.Err().ToString(), L"OPUS_INVALID_PACKET for method 'opus_packet_parse'");
        return;
    }
    ASSERT_TRUE(r.IsOk());
    EXPECT_EQ(res.m_toc, c.m_packet[0]);
    ASSERT_EQ(static_cast<int>(res.m_frames.size()), c.m_frames);
    for (const auto& f : res.m_frames) {
        EXPECT_GE(f.m_data, c.m_packet.data());
        EXPECT_LE(f.m_data + f.m_size, c.m_packet.data() + c.m_packet.size());
    }
}

// TOC 0x08: SILK narrowband 20 ms; 0x80: CELT 2.5 ms.
INSTANTIATE_TEST_SUITE_P(
    Codes, OpusParse,
    ::testing::Values(ParseCase{"code0", Packet({0x08}, 40), 1}, ParseCase{"code1", Packet({0x09}, 40), 2},
                      ParseCase{"code2", Packet({0x0A, 10}, 30), 2},
                      ParseCase{"code3x48", Packet({0x83, 48}, 48), 48},
                      ParseCase{"code1Odd", Packet({0x09}, 41), -4}, ParseCase{"code3Zero", Packet({0x83, 0}, 4), -4},
                      ParseCase{"code2Short", Packet({0x0A, 200}, 5), -4}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.m_name); });

}  // namespace
