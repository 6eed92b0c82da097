/*
 * Renders the codec's decode and recovery counters, and the encoder's and decoder's sample and
 * byte statistics, as report text. The helpers format one counter with its share of a reference, a
 * series as average, count and maximum, and sample, byte and ratio lines; each helper returns a
 * placeholder when its statistic is empty. StatsText reads only m_stats, while the two coder texts
 * read the coder objects and fall back to all-placeholder text when no coder exists.
 */
#include "PjOpus/Codec.h"

#include <fmt/format.h>

namespace PjOpus {

namespace {

// A reference of 0 shows "0.0%" rather than a division by zero.
std::string CounterLine(int level, const char* name, std::uint32_t count, std::uint32_t reference)
{
    // For example, a count of 3 against a reference of 40 gives 7.5%, and level 1 indents the line
    // by four spaces.
    const double perc = reference == 0 ? 0.0 : count * 100.0 / reference;
    return std::string(static_cast<std::size_t>(level) * 4, ' ') +
           fmt::format("{} = {} ({:.1f}%)", name, count, perc);
}

std::string SeriesText(const Utils::StatisticElement<int, std::int64_t, unsigned int>& s)
{
    if (s.Empty())
        return "N/A";
    // The Empty check is what keeps the division by Count from dividing by zero.
    return fmt::format("avg {:.3f}, count {}, max {} frames", static_cast<double>(s.Sum()) / s.Count(), s.Count(),
                       s.Max());
}

std::string SamplesText(const Opus::Statistic& s)
{
    if (s.Empty())
        return "-//-";
    return fmt::format("{} frames x avg. {} ({}/{}) samples", s.Count(), s.Average(), s.Min(), s.Max());
}

std::string BytesText(const Opus::Statistic& s)
{
    if (s.Empty())
        return "-//-";
    return fmt::format("avg/min/max {}/{}/{} bytes", s.Average(), s.Min(), s.Max());
}

std::string RatioText(const Opus::Statistic& samples, const Opus::Statistic& bytes)
{
    if (samples.Empty() || bytes.Empty() || bytes.Sum() == 0)
        return "-//-";
    // Each sample is counted as two bytes, so 960 samples coded into 120 bytes give 16.
    return fmt::format("ration {}", 2.0 * static_cast<double>(samples.Sum()) / static_cast<double>(bytes.Sum()));
}

}  // namespace

std::string Codec::StatsText() const
{
    const Stats& s = m_stats;
    // All three paths add up to the total, so each top-level line shows its share of every frame
    // handled.
    const std::uint32_t total = s.m_decode + s.m_plc + s.m_fec;
    std::string text = CounterLine(0, "decode", s.m_decode, total) + "\n" +
                       CounterLine(1, "ok", s.m_decodeOk, s.m_decode) + "\n" +
                       CounterLine(1, "bad seq", s.m_decodeBadSeq, s.m_decode) + "\n";
    // Only one recovery block is printed: PLC whenever any PLC ran, otherwise the FEC block, even
    // when its counts are zero.
    if (s.m_plc != 0) {
        text += CounterLine(0, "recover (PLC)", s.m_plc, total) + "\n" + CounterLine(1, "ok", s.m_plcOk, s.m_plc) + "\n";
    } else {
        text += CounterLine(0, "recover (FEC)", s.m_fec, total) + "\n" + CounterLine(1, "ok", s.m_fecOk, s.m_fec) +
                "\n" + CounterLine(1, "failed", s.m_fecFailed, s.m_fec) + "\n" +
                CounterLine(1, "jb no frame", s.m_fecNoFrame, s.m_fec) + "\n" +
                CounterLine(1, "bad seq", s.m_fecBadSeq, s.m_fec) + "\n";
    }
    text += "lost series: " + SeriesText(s.m_lostSeries) + "\n";
    text += "FEC OK series: " + SeriesText(s.m_fecOkSeries) + "\n";
    text += "Multiparsed frames: " + std::to_string(s.m_multiFramePackets);
    return text;
}

std::string Codec::EncoderStatsText() const
{
    if (!m_encoder)
        return "in: -//-\nout: -//-\nratio -//-\n";
    return "in: " + SamplesText(m_encoder->InStat()) + "\nout: " + BytesText(m_encoder->OutStat()) + "\nratio " +
           RatioText(m_encoder->InStat(), m_encoder->OutStat()) + "\n";
}

std::string Codec::DecoderStatsText() const
{
    if (!m_decoder)
        return "in: -//-\nout: -//-\nratio -//-\n";
    // The arguments are swapped against the encoder's, so the ratio is still decoded samples over
    // coded bytes.
    return "in: " + BytesText(m_decoder->InStat()) + "\nout: " + SamplesText(m_decoder->OutStat()) + "\nratio " +
           RatioText(m_decoder->OutStat(), m_decoder->InStat()) + "\n";
}

}  // namespace PjOpus
