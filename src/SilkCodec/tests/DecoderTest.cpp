/*
 * Tests the decoder against payloads written by the test PayloadWriter or built symbol by symbol
 * with the range encoder. Parameters read by SilkDecoder_ReadParameters are compared with those
 * written, across rates, signal types, frame counts and packet ends. The frame step is checked for
 * rate changes, LPC stabilisation, loudness, extra expansion after a loss and LTP taps kept after
 * concealed voiced speech. SilkCodec_Decode and SilkCodec_PayloadContents are checked for frame
 * counts, damaged or overlong payloads, bad output rates and writes past the caller's frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "SilkCodec/SilkCodec.h"
#include "SilkCodec/SilkDecoder.h"
#include "SilkCodec/SilkLpc.h"
#include "SilkCodec/SilkPulses.h"
#include "SilkCodec/tests/PayloadWriter.h"

namespace {

using SilkCodecTest::RandomFrame;
using SilkCodecTest::RandomFrameOptions;
using SilkCodecTest::WriterFrame;
using SilkCodecTest::WritePayload;

std::unique_ptr<SilkDecoderState> NewDecoder()
{
    auto dec = std::make_unique<SilkDecoderState>();
    SilkDecoder_Init(dec.get());
    return dec;
}

// redundancyBytes are appended after the last frame; a non-zero count also sets that frame's
// terminator to 2.
struct ReadCase {
    int32_t rateKhz;
    int signalType; // -1 mixed
    int frames;
    int redundancyBytes;
};

class ParametersReadBack : public testing::TestWithParam<ReadCase> {};

TEST_P(ParametersReadBack, EqualThoseWritten)
{
    const ReadCase c = GetParam();
    // A seed per case keeps runs repeatable and cases different; 16 kHz, 3 frames, unvoiced gives
    // 1600 + 30 + 1 + 1 = 1632.
    std::mt19937 rng(c.rateKhz * 100 + c.frames * 10 + c.signalType + 1);
    for (int trial = 0; trial < 4; trial++) {
        std::vector<WriterFrame> frames;
        for (int f = 0; f < c.frames; f++) {
            RandomFrameOptions o;
            o.rateKhz = c.rateKhz;
            o.signalType = c.signalType;
            o.firstInPacket = f == 0;
            frames.push_back(RandomFrame(rng, o));
        }
        // Earlier frames are read back with terminator 1. The last one carries 2 when redundancy
        // follows and 0 when the packet simply ends.
        frames.back().indices.terminator = c.redundancyBytes ? 2 : 0;
        std::vector<uint8_t> redundancy(c.redundancyBytes, 0x5A);
        std::vector<uint8_t> payload = WritePayload(c.rateKhz, frames, redundancy);

        auto dec = NewDecoder();
        // The range decoder is started on the payload directly, so only parameter reading runs and
        // no samples are synthesised.
        SilkRangeDecoder_Start(&dec->rc, payload.data(), static_cast<int32_t>(payload.size()));
        for (int f = 0; f < c.frames; f++) {
            SilkFrameParams p;
            int32_t pulses[SILK_MAX_FRAME];
            SilkDecoder_ReadParameters(dec.get(), &p, pulses, 1);
            // A range-decoder error in any frame would shift every later symbol, so the test stops
            // at the first one.
            ASSERT_EQ(dec->rc.error, 0) << "frame " << f;
            const SilkFrameIndices &w = frames[f].indices;
            EXPECT_EQ(dec->rateKhz, c.rateKhz);
            EXPECT_EQ(p.indices.signalType, w.signalType);
            EXPECT_EQ(p.indices.offsetType, w.offsetType);
            for (int k = 0; k < SILK_SUBFRAMES; k++)
                EXPECT_EQ(p.indices.gainIndex[k], w.gainIndex[k]);
            for (int s = 0; s < SILK_MAX_NLSF_STAGES; s++)
                EXPECT_EQ(p.indices.nlsfIndex[s], w.nlsfIndex[s]);
            // The first frame after a rate set-up never interpolates.
            EXPECT_EQ(p.indices.nlsfInterpolation, f == 0 ? 4 : w.nlsfInterpolation);
            if (w.signalType == SILK_VOICED) {
                EXPECT_EQ(p.indices.lagIndex, w.lagIndex);
                EXPECT_EQ(p.indices.contourIndex, w.contourIndex);
                EXPECT_EQ(p.indices.periodicity, w.periodicity);
                for (int k = 0; k < SILK_SUBFRAMES; k++) {
                    EXPECT_EQ(p.indices.ltpIndex[k], w.ltpIndex[k]);
                    // Each subframe's lag is the lag index plus 2 × rate in kHz plus that
                    // subframe's contour offset. The 8 kHz offsets come from the 11-column table.
                    // At 16 kHz, index 100 with a zero offset gives 132.
                    EXPECT_EQ(p.pitchLag[k] - w.lagIndex - 2 * c.rateKhz,
                              c.rateKhz == 8 ? SilkTable_PitchContour8[k][w.contourIndex]
                                             : SilkTable_PitchContour[k][w.contourIndex]);
                }
                EXPECT_EQ(p.indices.ltpScaleIndex, w.ltpScaleIndex);
                EXPECT_EQ(p.ltpScaleQ14, SilkTable_LtpScaleQ14[w.ltpScaleIndex]);
            }
            EXPECT_EQ(p.indices.seed, w.seed);
            EXPECT_EQ(p.indices.vadFlag, w.vadFlag);
            EXPECT_EQ(p.indices.terminator, f + 1 < c.frames ? 1 : w.terminator);
            // Every pulse of the frame must match: 20 ms is 20 × rate in kHz samples, e.g. 320 at
            // 16 kHz.
            for (int32_t i = 0; i < 20 * c.rateKhz; i++)
                ASSERT_EQ(pulses[i], frames[f].pulses[i]);
            // Only ReadParameters runs here, so the frame counter and first-frame flag are
            // advanced by hand before the next frame is read.
            dec->framesDecoded++;
            dec->firstFrame = 0;
        }
        // After the last frame, exactly the appended redundancy bytes remain unread.
        EXPECT_EQ(dec->bytesLeft, c.redundancyBytes);

        // The entry point returns one frame per call and reports what is pending.
        auto state = NewDecoder();
        SilkDecoderControl ctl{};
        ctl.apiRateHz = c.rateKhz * 1000;
        for (int f = 0; f < c.frames; f++) {
            int16_t out[960];
            int16_t count = 0;
            ASSERT_EQ(SilkCodec_Decode(state.get(), &ctl, 0, payload.data(), static_cast<int32_t>(payload.size()),
                                       out, &count),
                      0);
            EXPECT_EQ(count, 20 * c.rateKhz);
            EXPECT_EQ(ctl.framesPending, f + 1 < c.frames ? 1 : 0);
        }
        EXPECT_EQ(ctl.packetFrames, c.frames);

        // Parsing the whole payload must agree with what was written. Terminator 2 shows as
        // redundancy kind 1, and a payload without redundancy as 0.
        SilkPayloadContents toc;
        SilkCodec_PayloadContents(payload.data(), static_cast<int32_t>(payload.size()), &toc);
        EXPECT_EQ(toc.damaged, 0);
        EXPECT_EQ(toc.frameCount, c.frames);
        EXPECT_EQ(toc.codingRateKhz, c.rateKhz);
        EXPECT_EQ(toc.redundancyKind, c.redundancyBytes ? 1 : 0);
    }
}

// Four rates × three signal-type settings × three frame counts make 36 cases; the 3-frame ones
// carry 7 redundancy bytes.
std::vector<ReadCase> ReadCases()
{
    std::vector<ReadCase> cases;
    for (int32_t rate : {8, 12, 16, 24}) {
        for (int type : {0, 1, -1}) {
            for (int frames : {1, 3, 5})
                cases.push_back({rate, type, frames, frames == 3 ? 7 : 0});
        }
    }
    // Two more counts, 2 and 4 frames, the latter with a longer redundancy tail.
    cases.push_back({16, -1, 2, 0});
    cases.push_back({12, -1, 4, 20});
    return cases;
}

// Names such as 16kMixed3FramesRedundancy identify each case.
INSTANTIATE_TEST_SUITE_P(RatesTypesFrames, ParametersReadBack, testing::ValuesIn(ReadCases()),
                         [](const testing::TestParamInfo<ReadCase> &info) {
                             const ReadCase &c = info.param;
                             const char *type = c.signalType == 0 ? "Voiced" : (c.signalType == 1 ? "Unvoiced" : "Mixed");
                             return std::to_string(c.rateKhz) + "k" + type + std::to_string(c.frames) + "Frames" +
                                    (c.redundancyBytes ? "Redundancy" : "");
                         });

// Decodes one single-frame payload through the frame step and returns the samples.
std::vector<int16_t> DecodeFrame(SilkDecoderState *dec, const std::vector<uint8_t> &payload, int32_t *result = nullptr,
                                 SilkFrameParams *params = nullptr)
{
    std::vector<int16_t> out(SILK_MAX_FRAME);
    int32_t count = 0, used = 0;
    // As in the loss tests, each payload is decoded as the first frame of its own packet.
    dec->framesDecoded = 0;
    int32_t r = SilkDecoder_Frame(dec, out.data(), &count, payload.data(), static_cast<int32_t>(payload.size()), 0,
                                  &used, params);
    if (result)
        *result = r;
    out.resize(count);
    return out;
}

std::vector<int16_t> ConcealFrame(SilkDecoderState *dec, SilkFrameParams *params = nullptr)
{
    std::vector<int16_t> out(SILK_MAX_FRAME);
    int32_t count = 0, used = 0;
    // framesDecoded is left as it is; the lost flag makes the frame step conceal without any
    // payload.
    SilkDecoder_Frame(dec, out.data(), &count, nullptr, 0, 1, &used, params);
    out.resize(count);
    return out;
}

// Three 16 kHz frames leave firstFrame cleared. An 8 kHz frame that asks for interpolation 1 must
// then be read with the new rate's order and frame length, no interpolation, and cleared
// histories.
TEST(Decoder, RateChangeClearsHistoriesAndForbidsInterpolation)
{
    std::mt19937 rng(5);
    auto dec = NewDecoder();
    RandomFrameOptions o16;
    o16.rateKhz = 16;
    for (int i = 0; i < 3; i++)
        DecodeFrame(dec.get(), WritePayload(16, {RandomFrame(rng, o16)}));
    EXPECT_EQ(dec->firstFrame, 0);

    RandomFrameOptions o8;
    o8.rateKhz = 8;
    WriterFrame frame = RandomFrame(rng, o8);
    // The interpolation index written is 1, but the decoder must read back 4 after the rate
    // change.
    frame.indices.nlsfInterpolation = 1;
    std::vector<uint8_t> payload = WritePayload(8, {frame});
    SilkRangeDecoder_Start(&dec->rc, payload.data(), static_cast<int32_t>(payload.size()));
    dec->framesDecoded = 0;
    SilkFrameParams p;
    int32_t pulses[SILK_MAX_FRAME];
    SilkDecoder_ReadParameters(dec.get(), &p, pulses, 1);
    EXPECT_EQ(dec->rateKhz, 8);
    EXPECT_EQ(dec->lpcOrder, 10);
    EXPECT_EQ(dec->frameLength, 160);
    EXPECT_EQ(p.indices.nlsfInterpolation, 4);
    // With interpolation 4 both halves of the frame use identical LPC coefficients.
    EXPECT_EQ(std::memcmp(p.lpcQ12[0], p.lpcQ12[1], sizeof(p.lpcQ12[0])), 0);
    // The lag history restarts at 100 on the rate change.
    EXPECT_EQ(dec->prevLag, 100);
    for (int i = 0; i < SILK_MAX_ORDER; i++)
        EXPECT_EQ(dec->lpcHistoryQ14[i], 0);
    for (int i = 0; i < SILK_MAX_FRAME; i++)
        ASSERT_EQ(dec->outputHistory[i], 0);
}

TEST(Decoder, InternalRateSwitchedInARefusedCallIsResampledToOneFrameAfter)
{
    // A call whose output rate is out of range decodes (switching here from 8 to 16 kHz) without
    // resampling; the next call must not run the resampler still set up for 8 kHz.
    std::mt19937 rng(11);
    int32_t size = 0;
    SilkCodec_DecoderStateSize(&size);
    std::vector<uint8_t> state(static_cast<size_t>(size));
    SilkCodec_DecoderInit(state.data());
    RandomFrameOptions o8;
    o8.rateKhz = 8;
    RandomFrameOptions o16;
    o16.rateKhz = 16;
    const struct {
        std::vector<uint8_t> payload;
        int32_t apiRateHz;
    } calls[] = {{WritePayload(8, {RandomFrame(rng, o8)}), 48000},
                 {WritePayload(16, {RandomFrame(rng, o16)}), 48001},
                 {WritePayload(16, {RandomFrame(rng, o16)}), 48000}};
    for (const auto &call : calls) {
        SilkDecoderControl ctl{};
        ctl.apiRateHz = call.apiRateHz;
        // The buffer holds two 48 kHz frames plus 16 and is pre-filled. Every sample from 960 on
        // must survive each call, including the refused one.
        std::vector<int16_t> out(2 * 960 + 16, 0x5A5A);
        int16_t count = 0;
        SilkCodec_Decode(state.data(), &ctl, 0, call.payload.data(), static_cast<int32_t>(call.payload.size()),
                         out.data(), &count);
        for (size_t i = 960; i < out.size(); i++)
            ASSERT_EQ(out[i], 0x5A5A) << "sample " << i << " written at " << call.apiRateHz << " Hz";
        // Only the accepted 48 kHz calls must report one full frame of 960 samples.
        if (call.apiRateHz == 48000) {
            EXPECT_EQ(count, 960);
        }
    }
}

TEST(Decoder, UnstableLpcIsExpandedUntilStable)
{
    // Pairs of NLSFs almost on top of each other give a filter with poles on the unit circle.
    int32_t nlsf[16];
    for (int i = 0; i < 16; i++)
        nlsf[i] = 1000 + (i / 2) * 3900 + (i % 2) * 3;
    int16_t raw[16], stable[16];
    SilkNlsf_ToLpc(raw, nlsf, 16);
    int32_t invGain = 0;
    // The inverse prediction gain reports 1 for the raw filter and 0 for the stabilised one, with
    // a positive gain.
    EXPECT_EQ(SilkLpc_InversePredictionGain(&invGain, raw, 16), 1);
    SilkNlsf_ToLpcStable(stable, nlsf, 16);
    EXPECT_EQ(SilkLpc_InversePredictionGain(&invGain, stable, 16), 0);
    EXPECT_GT(invGain, 0);
    // Stabilising must have changed the coefficients.
    EXPECT_NE(std::memcmp(raw, stable, sizeof(raw)), 0);
}

TEST(Decoder, OutputStaysBoundedOnLoudRandomFrames)
{
    // The loudest gains with every codebook choice: the output may clip but never runs away into
    // a stuck full-scale signal.
    std::mt19937 rng(11);
    for (int32_t rate : {8, 16, 24}) {
        auto dec = NewDecoder();
        int saturatedFrames = 0;
        for (int f = 0; f < 60; f++) {
            RandomFrameOptions o;
            o.rateKhz = rate;
            o.maxPulse = 20;
            WriterFrame frame = RandomFrame(rng, o);
            // The first gain index is forced to 50, with pulses up to 20, so each frame is as loud
            // as the writer allows.
            frame.indices.gainIndex[0] = 50;
            std::vector<int16_t> out = DecodeFrame(dec.get(), WritePayload(rate, {frame}));
            int full = 0;
            for (int16_t s : out)
                full += (s == 32767 || s == -32768);
            // A frame counts as saturated when more than half its samples sit at either full-scale
            // value. Fewer than 10 of the 60 may do so at each rate.
            saturatedFrames += full > static_cast<int>(out.size()) / 2;
        }
        EXPECT_LT(saturatedFrames, 10) << rate << " kHz";
    }
}

// Two decoders take the same first frame, and only one then conceals a frame. Both then read the
// same next frame without interpolation, so any difference in its LPC comes from the loss alone.
TEST(Decoder, FirstGoodFrameAfterALossGetsTheExtraExpansion)
{
    std::mt19937 rng(21);
    RandomFrameOptions o;
    o.rateKhz = 16;
    std::vector<uint8_t> first = WritePayload(16, {RandomFrame(rng, o)});
    WriterFrame second = RandomFrame(rng, o);
    second.indices.nlsfInterpolation = 4;
    std::vector<uint8_t> next = WritePayload(16, {second});

    auto plain = NewDecoder();
    auto lossy = NewDecoder();
    DecodeFrame(plain.get(), first);
    DecodeFrame(lossy.get(), first);
    ConcealFrame(lossy.get());

    SilkFrameParams a, b;
    int32_t pulses[SILK_MAX_FRAME];
    SilkDecoderState *states[2] = {plain.get(), lossy.get()};
    SilkFrameParams *params[2] = {&a, &b};
    for (int i = 0; i < 2; i++) {
        // Each decoder gets its own range decoder over the same bytes, with framesDecoded reset so
        // the frame reads as the first in its packet.
        SilkRangeDecoder_Start(&states[i]->rc, next.data(), static_cast<int32_t>(next.size()));
        states[i]->framesDecoded = 0;
        SilkDecoder_ReadParameters(states[i], params[i], pulses, 1);
    }
    for (int half = 0; half < 2; half++) {
        int16_t expected[16];
        std::memcpy(expected, a.lpcQ12[half], sizeof(expected));
        // The lossy decoder's coefficients must equal the plain decoder's after one extra
        // bandwidth expansion with 63570, in both halves.
        SilkLpc_BandwidthExpand(expected, 16, 63570);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(b.lpcQ12[half][i], expected[i]) << half << ":" << i;
    }
}

// A voiced frame, one concealed frame, then an unvoiced frame. In the first two subframes the
// unvoiced frame keeps a centre tap of 4096 (a quarter in Q14) at the lag left by concealment; the
// other subframes and taps are zero.
TEST(Decoder, UnvoicedFrameAfterConcealedVoicedKeepsAQuarterCentreTap)
{
    std::mt19937 rng(31);
    RandomFrameOptions voiced;
    voiced.rateKhz = 16;
    voiced.signalType = SILK_VOICED;
    auto dec = NewDecoder();
    DecodeFrame(dec.get(), WritePayload(16, {RandomFrame(rng, voiced)}));
    ConcealFrame(dec.get());
    int32_t lagAfterLoss = dec->prevLag;

    RandomFrameOptions unvoiced = voiced;
    unvoiced.signalType = SILK_UNVOICED;
    SilkFrameParams used;
    DecodeFrame(dec.get(), WritePayload(16, {RandomFrame(rng, unvoiced)}), nullptr, &used);
    for (int k = 0; k < SILK_SUBFRAMES; k++) {
        for (int j = 0; j < SILK_LTP_TAPS; j++) {
            int16_t expected = (k < 2 && j == 2) ? 4096 : 0;
            EXPECT_EQ(used.ltpTapsQ14[k * SILK_LTP_TAPS + j], expected) << k << ":" << j;
        }
    }
    EXPECT_EQ(used.pitchLag[0], lagAfterLoss);
    EXPECT_EQ(used.pitchLag[1], lagAfterLoss);
}

TEST(Decoder, OutputHighPassAddsOneToSilence)
{
    // Frames concealed before any good one are digital silence until the output high-pass.
    auto dec = NewDecoder();
    for (int f = 0; f < 3; f++) {
        std::vector<int16_t> out = ConcealFrame(dec.get());
        // Each concealed frame is 480 samples long, and every sample is exactly 1.
        ASSERT_EQ(out.size(), 480u);
        for (int16_t s : out)
            ASSERT_EQ(s, 1);
    }
}

TEST(Decoder, DamagedPayloadIsConcealedAndReported)
{
    auto state = NewDecoder();
    SilkDecoderControl ctl{};
    ctl.apiRateHz = 16000;
    int16_t out[960];
    int16_t count = 0;
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Six 0xFF bytes do not parse: the call reports damage but still returns a full 20 ms frame at
    // 16 kHz.
    EXPECT_EQ(SilkCodec_Decode(state.get(), &ctl, 0, garbage, sizeof(garbage), out, &count),
              SILKCODEC_DEC_PAYLOAD_DAMAGED);
    EXPECT_EQ(count, 320);
    // A 1025-byte payload is refused as too long, again with a full frame of output.
    std::vector<uint8_t> tooLong(1025, 0);
    EXPECT_EQ(SilkCodec_Decode(state.get(), &ctl, 0, tooLong.data(), 1025, out, &count),
              SILKCODEC_DEC_PAYLOAD_TOO_LONG);
    EXPECT_EQ(count, 320);
    // An output rate outside 8..48 kHz still advances the decoder but writes nothing.
    ctl.apiRateHz = 7999;
    std::fill(std::begin(out), std::end(out), int16_t{123});
    // The rejected rate still reports 480 samples, yet the first output sample keeps its fill
    // value.
    EXPECT_EQ(SilkCodec_Decode(state.get(), &ctl, 1, nullptr, 0, out, &count), SILKCODEC_DEC_BAD_SAMPLE_RATE);
    EXPECT_EQ(count, 480);
    EXPECT_EQ(out[0], 123);
}

TEST(Decoder, PayloadContentsOfEmptyOrRandomBytesAreDamaged)
{
    SilkPayloadContents toc;
    // No bytes at all count as damaged, with no frames.
    SilkCodec_PayloadContents(nullptr, 0, &toc);
    EXPECT_EQ(toc.damaged, 1);
    EXPECT_EQ(toc.frameCount, 0);
    std::mt19937 rng(9);
    int damaged = 0;
    for (int i = 0; i < 50; i++) {
        std::vector<uint8_t> bytes(20);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(rng());
        SilkCodec_PayloadContents(bytes.data(), static_cast<int32_t>(bytes.size()), &toc);
        damaged += toc.damaged;
        if (toc.damaged) {
            EXPECT_EQ(toc.frameCount, 0);
        }
    }
    // At least 41 of 50 random 20-byte payloads must be found damaged, and every damaged one
    // reports zero frames.
    EXPECT_GT(damaged, 40);
}

} // namespace

namespace {

class PacketEnd : public testing::TestWithParam<int> {};

// A 3-frame packet: the rate is coded once, terminators 1, 1 and then 0, 2 or 3.
TEST_P(PacketEnd, ThreeFramesCodeTheRateOnceAndEndWithTheirTerminator)
{
    const int last = GetParam();
    std::mt19937 rng(60 + last);
    std::vector<WriterFrame> frames;
    for (int f = 0; f < 3; f++) {
        RandomFrameOptions o;
        o.rateKhz = 12;
        o.firstInPacket = f == 0;
        frames.push_back(RandomFrame(rng, o));
    }
    frames.back().indices.terminator = last;
    // Nine redundancy bytes follow when the last terminator is 2 or 3; a terminator of 0 gets
    // none.
    std::vector<uint8_t> redundancy(last ? 9 : 0, 0x33);
    std::vector<uint8_t> payload = WritePayload(12, frames, redundancy);

    auto dec = NewDecoder();
    SilkRangeDecoder_Start(&dec->rc, payload.data(), static_cast<int32_t>(payload.size()));
    for (int f = 0; f < 3; f++) {
        SilkFrameParams p;
        int32_t pulses[SILK_MAX_FRAME];
        // A second rate symbol would shift every later symbol: the frames only read back because
        // the rate travels once.
        SilkDecoder_ReadParameters(dec.get(), &p, pulses, 0);
        ASSERT_EQ(dec->rc.error, 0);
        // The first two frames read terminator 1, meaning another frame follows; the third reads
        // the chosen value.
        EXPECT_EQ(p.indices.terminator, f < 2 ? 1 : last);
        EXPECT_EQ(p.indices.seed, frames[f].indices.seed);
        dec->framesDecoded++;
    }
    EXPECT_EQ(dec->bytesLeft, static_cast<int32_t>(redundancy.size()));
    SilkPayloadContents toc;
    SilkCodec_PayloadContents(payload.data(), static_cast<int32_t>(payload.size()), &toc);
    EXPECT_EQ(toc.frameCount, 3);
    // Terminator 0 gives redundancy kind 0, and 2 or 3 give 1 or 2.
    EXPECT_EQ(toc.redundancyKind, last == 0 ? 0 : last - 1);
}

INSTANTIATE_TEST_SUITE_P(Terminators, PacketEnd, testing::Values(0, 2, 3));

// A frame whose block announces more bit planes than any encoder writes is damaged: -12 and a
// concealed frame of full length.
TEST(Decoder, FrameWithElevenBitPlanesIsDamaged)
{
    // The same 8 kHz frame is built with 10 and with 11 bit planes in block 0, and the result is
    // checked against SILK_MAX_BIT_PLANES.
    for (int planes : {10, 11}) {
        SilkRangeCoder rc;
        SilkRangeEncoder_Start(&rc);
        SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_SamplingRateCdf); // 8 kHz
        SilkRangeEncoder_PutSymbol(&rc, 2, SilkTable_TypeOffsetCdf);   // unvoiced, low offset
        SilkRangeEncoder_PutSymbol(&rc, 30, SilkTable_GainCdf[1]);
        // Delta-gain symbol 4 for the three remaining subframes.
        for (int k = 1; k < 4; k++)
            SilkRangeEncoder_PutSymbol(&rc, 4, SilkTable_DeltaGainCdf);
        for (int s = 0; s < SilkTable_Nlsf10Unvoiced.stages; s++)
            SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_Nlsf10Unvoiced.stage[s].cdf);
        SilkRangeEncoder_PutSymbol(&rc, 4, SilkTable_NlsfInterpolationCdf);
        SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_SeedCdf);
        SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_RateLevelCdf[1]);
        // Block 0 sends 19 from row 0, then 19 from row 9 once per further plane, and a 0 from row
        // 9 to end. The other nine of the ten 16-sample blocks in 160 samples send 0.
        SilkRangeEncoder_PutSymbol(&rc, 19, SilkTable_PulseCountCdf[0]);
        for (int p = 1; p < planes; p++)
            SilkRangeEncoder_PutSymbol(&rc, 19, SilkTable_PulseCountCdf[9]);
        SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_PulseCountCdf[9]);
        for (int b = 1; b < 10; b++)
            SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_PulseCountCdf[0]);
        // Each plane adds one low bit for each of the 16 samples of block 0, e.g. 176 symbols for
        // 11 planes.
        for (int i = 0; i < 16 * planes; i++) // the low bits of block 0, all zero
            SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_LsbCdf);
        SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_VadFlagCdf);
        SilkRangeEncoder_PutSymbol(&rc, 0, SilkTable_FrameTerminationCdf);
        int32_t bytes = 0;
        SilkRangeCoder_UsedLength(&rc, &bytes);
        SilkRangeEncoder_Close(&rc);

        auto state = NewDecoder();
        SilkDecoderControl ctl{};
        ctl.apiRateHz = 8000;
        int16_t out[960];
        int16_t count = 0;
        // The encoder's buffer is decoded directly, using the length it reported as used.
        const int32_t result = SilkCodec_Decode(state.get(), &ctl, 0, rc.buffer, bytes, out, &count);
        EXPECT_EQ(result, planes > SILK_MAX_BIT_PLANES ? SILKCODEC_DEC_PAYLOAD_DAMAGED : SILKCODEC_OK) << planes;
        // Damaged or not, the call returns one 20 ms frame at 8 kHz.
        EXPECT_EQ(count, 160);
    }
}

// A payload that switches the internal rate up while the caller asks for a lower output rate
// never writes more than one output frame into the caller's buffer.
TEST(Decoder, RateSwitchUpKeepsToTheCallersFrame)
{
    std::mt19937 rng(70);
    auto state = NewDecoder();
    SilkDecoderControl ctl{};
    ctl.apiRateHz = 8000;
    // The internal rate goes up, down and up again while the output stays at 8 kHz.
    for (int32_t rate : {8, 24, 8, 16}) {
        RandomFrameOptions o;
        o.rateKhz = rate;
        std::vector<uint8_t> payload = WritePayload(rate, {RandomFrame(rng, o)});
        // Thirty-two guard samples after the 160-sample frame must keep their fill value on every
        // call.
        std::vector<int16_t> out(160 + 32, int16_t{0x7A7A});
        int16_t count = 0;
        ASSERT_EQ(SilkCodec_Decode(state.get(), &ctl, 0, payload.data(), static_cast<int32_t>(payload.size()),
                                   out.data(), &count),
                  0);
        EXPECT_EQ(count, 160);
        for (int i = 160; i < 192; i++)
            ASSERT_EQ(out[i], int16_t{0x7A7A}) << rate << " kHz wrote past the frame";
    }
}

// The output resampler's set-up on a changed output rate does not hide a damaged payload.
TEST(Decoder, DamageIsReportedAlsoWhenTheOutputRateChanges)
{
    auto state = NewDecoder();
    SilkDecoderControl ctl{};
    ctl.apiRateHz = 16000;
    int16_t out[960];
    int16_t count = 0;
    // A first lost call at 16 kHz fixes the output rate, so the next call changes it to 48 kHz.
    EXPECT_EQ(SilkCodec_Decode(state.get(), &ctl, 1, nullptr, 0, out, &count), 0);
    ctl.apiRateHz = 48000;
    const uint8_t garbage[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    EXPECT_EQ(SilkCodec_Decode(state.get(), &ctl, 0, garbage, sizeof(garbage), out, &count),
              SILKCODEC_DEC_PAYLOAD_DAMAGED);
    // The damaged payload still yields a full 20 ms frame at the new 48 kHz rate.
    EXPECT_EQ(count, 960);
}

} // namespace
