/*
 * Builds payloads by range-coding chosen frame indices and pulses in the order the decoder reads
 * them, and makes random frames to feed that writer. RandomFrame fills one WriterFrame with
 * indices drawn from fixed ranges and with sparse pulses. WritePayload walks the frames of one
 * packet and carries context from frame to frame: the rate symbol only in the first frame, the
 * type offset coded against the previous frame's, absolute or delta first gain, and the
 * terminator. It then copies the coded bytes and appends the redundancy. The anonymous helpers map
 * the internal rate to its rate symbol, NLSF codebook and pitch-lag CDF.
 */
#include "SilkCodec/tests/PayloadWriter.h"

#include <stdexcept>

#include "SilkCodec/SilkPulses.h"

namespace SilkCodecTest {

namespace {

// Only 8, 12, 16 and 24 kHz have a symbol; any other rate throws invalid_argument.
int32_t RateIndex(int32_t rateKhz)
{
    switch (rateKhz) {
    case 8: return 0;
    case 12: return 1;
    case 16: return 2;
    case 24: return 3;
    default: throw std::invalid_argument("rate");
    }
}

// 8 kHz frames use the Nlsf10 books and every other rate the Nlsf16 books; voiced frames get a
// different book from all other signal types.
const SilkNlsfCodebook &Book(int32_t rateKhz, int32_t signalType)
{
    if (rateKhz == 8)
        return signalType == SILK_VOICED ? SilkTable_Nlsf10Voiced : SilkTable_Nlsf10Unvoiced;
    return signalType == SILK_VOICED ? SilkTable_Nlsf16Voiced : SilkTable_Nlsf16Unvoiced;
}

// Any rate other than 8, 12 or 16 falls through to the 24 kHz table.
const uint16_t *LagCdf(int32_t rateKhz)
{
    switch (rateKhz) {
    case 8: return SilkTable_PitchLagCdf8;
    case 12: return SilkTable_PitchLagCdf12;
    case 16: return SilkTable_PitchLagCdf16;
    default: return SilkTable_PitchLagCdf24;
    }
}

} // namespace

std::vector<uint8_t> WritePayload(int32_t rateKhz, const std::vector<WriterFrame> &frames,
                                  const std::vector<uint8_t> &redundancy)
{
    SilkRangeCoder rc;
    SilkRangeEncoder_Start(&rc);
    int32_t prevTypeOffset = 0;
    for (size_t f = 0; f < frames.size(); f++) {
        const SilkFrameIndices &ix = frames[f].indices;
        // Only the packet's first frame carries the rate symbol.
        if (f == 0)
            SilkRangeEncoder_PutSymbol(&rc, RateIndex(rateKhz), SilkTable_SamplingRateCdf);
        // Both flags are joined into one symbol, e.g. signalType 1 with offsetType 1 gives 3;
        // later frames code it with the joint CDF selected by the previous frame's value.
        int32_t typeOffset = 2 * ix.signalType + ix.offsetType;
        SilkRangeEncoder_PutSymbol(&rc, typeOffset,
                                   f == 0 ? SilkTable_TypeOffsetCdf : SilkTable_TypeOffsetJointCdf[prevTypeOffset]);
        prevTypeOffset = typeOffset;
        // The first frame codes its first gain absolutely with a CDF chosen by signal type; later
        // frames code it as a delta, like subframes 1 onward.
        SilkRangeEncoder_PutSymbol(&rc, ix.gainIndex[0],
                                   f == 0 ? SilkTable_GainCdf[ix.signalType] : SilkTable_DeltaGainCdf);
        for (int k = 1; k < SILK_SUBFRAMES; k++)
            SilkRangeEncoder_PutSymbol(&rc, ix.gainIndex[k], SilkTable_DeltaGainCdf);
        const SilkNlsfCodebook &book = Book(rateKhz, ix.signalType);
        for (int s = 0; s < book.stages; s++)
            SilkRangeEncoder_PutSymbol(&rc, ix.nlsfIndex[s], book.stage[s].cdf);
        SilkRangeEncoder_PutSymbol(&rc, ix.nlsfInterpolation, SilkTable_NlsfInterpolationCdf);
        // Lag, contour, periodicity, LTP indices and LTP scale are coded only for voiced frames,
        // and the LTP index CDF depends on the periodicity just coded.
        if (ix.signalType == SILK_VOICED) {
            SilkRangeEncoder_PutSymbol(&rc, ix.lagIndex, LagCdf(rateKhz));
            SilkRangeEncoder_PutSymbol(&rc, ix.contourIndex,
                                       rateKhz == 8 ? SilkTable_PitchContourCdf8 : SilkTable_PitchContourCdf);
            SilkRangeEncoder_PutSymbol(&rc, ix.periodicity, SilkTable_PeriodicityCdf);
            for (int k = 0; k < SILK_SUBFRAMES; k++)
                SilkRangeEncoder_PutSymbol(&rc, ix.ltpIndex[k], SilkTable_LtpGainCdf[ix.periodicity]);
            SilkRangeEncoder_PutSymbol(&rc, ix.ltpScaleIndex, SilkTable_LtpScaleCdf);
        }
        SilkRangeEncoder_PutSymbol(&rc, ix.seed, SilkTable_SeedCdf);
        // A frame holds 20 ms of pulses, e.g. 320 at 16 kHz.
        SilkPulses_Encode(&rc, frames[f].pulses.data(), ix.signalType, ix.offsetType, 20 * rateKhz);
        SilkRangeEncoder_PutSymbol(&rc, ix.vadFlag, SilkTable_VadFlagCdf);
        // Every frame but the last is coded with terminator 1 so that the decoder reads on; only
        // the last frame uses its own value.
        SilkRangeEncoder_PutSymbol(&rc, f + 1 < frames.size() ? 1 : ix.terminator, SilkTable_FrameTerminationCdf);
    }
    // The error flag is checked before the used length is read and the coder closed.
    if (rc.error)
        throw std::runtime_error("range encoder failed");
    int32_t bytes = 0;
    SilkRangeCoder_UsedLength(&rc, &bytes);
    SilkRangeEncoder_Close(&rc);
    std::vector<uint8_t> out(rc.buffer, rc.buffer + bytes);
    // Redundancy bytes follow the coded stream as they are.
    out.insert(out.end(), redundancy.begin(), redundancy.end());
    return out;
}

WriterFrame RandomFrame(std::mt19937 &rng, const RandomFrameOptions &o)
{
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    WriterFrame frame;
    SilkFrameIndices &ix = frame.indices;
    // A negative option means the value is drawn at random.
    ix.signalType = o.signalType >= 0 ? o.signalType : pick(0, 1);
    ix.offsetType = pick(0, 1);
    // A packet's first frame draws an absolute gain index from 20 to 45; later frames and
    // subframes 1 onward draw small deltas.
    ix.gainIndex[0] = o.firstInPacket ? pick(20, 45) : pick(2, 7);
    for (int k = 1; k < SILK_SUBFRAMES; k++)
        ix.gainIndex[k] = pick(2, 6);
    const SilkNlsfCodebook &book = Book(o.rateKhz, ix.signalType);
    for (int s = 0; s < book.stages; s++)
        ix.nlsfIndex[s] = pick(0, book.stage[s].size - 1);
    ix.nlsfInterpolation = pick(0, 4);
    if (ix.signalType == SILK_VOICED) {
        // lagIndex goes up to 16 × rate, e.g. 256 at 16 kHz; the contour goes up to 10 at 8 kHz
        // and to 33 otherwise.
        ix.lagIndex = pick(0, 16 * o.rateKhz);
        ix.contourIndex = pick(0, o.rateKhz == 8 ? 10 : 33);
        ix.periodicity = pick(0, 2);
        for (int k = 0; k < SILK_SUBFRAMES; k++)
            ix.ltpIndex[k] = pick(0, SilkTable_LtpCodebookSize[ix.periodicity] - 1);
        ix.ltpScaleIndex = pick(0, 2);
    }
    ix.seed = pick(0, 3);
    ix.vadFlag = o.vadFlag >= 0 ? o.vadFlag : pick(0, 1);
    // Terminator 0 only matters for a packet's last frame, because WritePayload codes 1 for all
    // the others.
    ix.terminator = 0;
    frame.pulses.assign(20 * o.rateKhz, 0);
    // Each pulse is nonzero with a chance of pulseDensity percent, drawn uniformly from −maxPulse
    // to maxPulse (a draw of 0 is possible).
    for (auto &p : frame.pulses) {
        if (pick(0, 99) < o.pulseDensity)
            p = static_cast<int8_t>(pick(-o.maxPulse, o.maxPulse));
    }
    return frame;
}

} // namespace SilkCodecTest
