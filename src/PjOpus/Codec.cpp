/*
 * Adapts Opus to PJMEDIA's codec interface. The constructor fills the standard and extended
 * operation tables with static callbacks and stores this in codec_data, so each callback finds its
 * object through Self. Open builds the encoder and decoder, and Parse cuts each packet into 20 ms
 * frames that all point at the same buffer, with a key and slice index in bit_info. Decode decodes
 * a packet once into m_scratch and hands out its slices, while Recover fills a lost frame from the
 * next jitter-buffer packet's redundancy or by concealment. Both keep the shared expected sequence
 * number and loss statistics, and Encode applies a bitrate left by SetPendingBitrate under m_lock.
 */
#include "PjOpus/Codec.h"

#include "AppUtils/AppConfig.h"
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/LexicalCast.h"

#include <opus/opus.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace PjOpus {

namespace {

// 5760 * 2 = 11520 samples, enough for any packet the decoder can return into m_scratch.
constexpr unsigned kMaxPacketSamples = 5760 * 2;  // 120 ms at 48 kHz, two channels

// Returns none when the configuration is not initialized or the key is absent. Otherwise Decode
// corrupts the frame whose zero-based decode count equals this number.
boost::optional<int> CorruptFrameNum()
{
    if (!AppUtils::AppConfigInstanceInitialized())
        return boost::none;
    const std::optional<std::string> raw = AppUtils::AppConfigInstance().GetRaw("OpusDecodeCorruptFrameNum");
    if (!raw)
        return boost::none;
    return LexicalCastImpl<int>(*raw);
}

// For example, two parameters print as "a = 1; b = 2". A null or empty string prints as nothing.
std::string FmtpText(const pjmedia_codec_fmtp& fmtp)
{
    if (fmtp.cnt == 0)
        return "(no params)";
    auto text = [](const pj_str_t& s) {
        return (s.ptr == nullptr || s.slen < 1) ? std::string() : std::string(s.ptr, static_cast<std::size_t>(s.slen));
    };
    std::string out;
    for (unsigned i = 0; i < fmtp.cnt; ++i) {
        if (i > 0)
            out += "; ";
        out += text(fmtp.param[i].name) + " = " + text(fmtp.param[i].val);
    }
    return out;
}

std::string ParamText(const pjmedia_codec_param& param)
{
    return "decoder: " + FmtpText(param.setting.dec_fmtp) + "\nencoder: " + FmtpText(param.setting.enc_fmtp) + "\n";
}

// The first parameter named exactly "useinbandfec" decides. Only the value "1" counts as on, so
// "0" or "true" turn it off.
bool FmtpHasFec(const pjmedia_codec_fmtp& fmtp)
{
    for (unsigned i = 0; i < fmtp.cnt; ++i) {
        const pj_str_t& n = fmtp.param[i].name;
        if (n.ptr && n.slen == 12 && std::memcmp(n.ptr, "useinbandfec", 12) == 0) {
            const pj_str_t& v = fmtp.param[i].val;
            return v.ptr && v.slen == 1 && v.ptr[0] == '1';
        }
    }
    return false;
}

}  // namespace

// m_scratch is sized once for the longest packet, and m_packetCopy reserves one MTU, so decoding
// never needs to resize them in the usual case.
Codec::Codec(const NyLogV2::Log& parent, pjmedia_codec_factory* factory, const OpusCodecConfig& config,
             const LossSource& lossSource)
    : m_config(config),
      m_log(parent, "Codec", NyLogV2::CtorMode::Generator),
      m_jbProxy(m_log, config),
      m_lossSource(lossSource),
      m_fecTuner(m_log, config),
      m_corruptFrameNum(CorruptFrameNum())
{
    m_op = {&OpInit, &OpOpen, &OpClose, &OpModify, &OpParse, &OpEncode, &OpDecode, &OpRecover};
    m_extOp = {&OpExtDecode, &OpExtRecover, &OpExtJbGet};
    std::memset(&m_codec, 0, sizeof(m_codec));
    m_codec.codec_data = this;
    m_codec.factory = factory;
    m_codec.op = &m_op;
    m_packetCopy.reserve(PJMEDIA_MAX_MTU);
    m_scratch.resize(kMaxPacketSamples);
}

Codec::~Codec()
{
    if (!m_closed)
        m_log.Add(NyLogV2::TagError, "Destroy for open codec!");
    m_log.Add(NyLogV2::TagInfo, "Stats:\n{}", StatsText());
    m_log.Add(NyLogV2::TagInfo, "Encoder stats:\n{}", EncoderStatsText());
    m_log.Add(NyLogV2::TagInfo, "Decoder stats:\n{}", DecoderStatsText());
    m_log.Add(NyLogV2::TagInfo, "Change FEC failures: {}", m_fecChangeFailures);
}

// Every callback passes through here: it checks that the object is still alive and, if asked,
// still open, and it logs the callback name when tracing is on.
Codec& Codec::Self(pjmedia_codec* codec, const std::string& name, bool checkOpen)
{
    ESS_ASSERT(codec != 0);
    ESS_ASSERT(codec->codec_data != 0);
    Codec* p = static_cast<Codec*>(codec->codec_data);
    p->m_zombie.AssertAlive("OpusCodec.Codec");
    if (checkOpen)
        ESS_ASSERT(!p->m_closed);
    if (!name.empty() && p->m_config.m_tracing)
        p->m_log.Add(NyLogV2::TagInfo, name.c_str());
    return *p;
}

// A codec counts as one of these only when its close callback is OpClose. Any other codec gets
// nullptr instead of this class's extended table.
PjmediaCodecExtendedOp* Codec::GetCodecExtendedOp(pjmedia_codec* pC)
{
    ESS_ASSERT(pC);
    if (pC->op == nullptr || pC->op->close != &OpClose)
        return nullptr;
    return &Self(pC, "", true).m_extOp;
}

// Returns -1 while no encoder exists, that is, before a successful Open.
int Codec::EncoderLossPerc()
{
    int v = -1;
    if (m_encoder)
        m_encoder->Ctl(OPUS_GET_PACKET_LOSS_PERC_REQUEST, &v);
    return v;
}

// Only stores the value under m_lock. The next Encode applies it, so two calls in between leave
// only the second.
void Codec::SetPendingBitrate(int bitrate)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pendingBitrate = bitrate;
    m_bitratePending = true;
}

pj_status_t Codec::OpInit(pjmedia_codec* codec, pj_pool_t*)
{
    Self(codec, "OpInit", true);
    return PJ_SUCCESS;
}

pj_status_t Codec::OpOpen(pjmedia_codec* codec, pjmedia_codec_param* param)
{
    Codec& p = Self(codec, "OpOpen", true);
    ESS_ASSERT(param);
    return p.Open(*param) ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
}

// The encoder receives the raw channel count, while m_chCount maps anything other than 2 to 1, so
// a count the encoder refuses ends in false. FEC is on only when the remote's fmtp asks for it and
// the configuration allows it. A thrown error is logged and turns into PJMEDIA_CODEC_EUNSUP in
// OpOpen.
bool Codec::Open(const pjmedia_codec_param& param)
{
    m_clockRate = param.info.clock_rate;
    m_chCount = param.info.channel_cnt == 2 ? 2 : 1;
    m_log.Add(NyLogV2::TagInfo, ParamText(param).c_str());
    m_encoderFec = FmtpHasFec(param.setting.enc_fmtp) && m_config.m_fecEnabled;
    m_log.Add(NyLogV2::TagInfo, "FEC for encoder is {}", m_encoderFec ? "ON" : "OFF");
    ESS::ExceptionStackTraceScopedDisabler noTraces;
    try {
        Opus::EncoderParams ep;
        ep.m_sampleRate = static_cast<int>(param.info.clock_rate);
        ep.m_chCount = static_cast<int>(param.info.channel_cnt);
        ep.m_fec = m_encoderFec;
        ep.m_complexity = 5;
        ep.m_packetLossPerc = m_encoderFec ? m_config.m_fecLoss : 0;
        ep.m_bitrate = m_config.m_encBitrate;
        ep.m_vbr = !m_config.m_cbr;
        m_encoder = std::make_unique<Opus::Encoder>(ep);
        m_log.Add(NyLogV2::TagInfo, "Opus Encoder({}/{}): {}", ep.m_sampleRate, ep.m_chCount, EncoderSettingsText());
        m_decoder = std::make_unique<Opus::Decoder>(param.info.clock_rate, param.info.channel_cnt);
        // The fade works on the 20 ms frame, which is the size Decode and Recover hand out.
        m_fade.emplace(FrameSamples(), m_chCount);
        return true;
    } catch (const std::exception& e) {
        m_log.Add(NyLogV2::TagError, L"{}", Utils::ExceptionInfo(e).GetDescription());
        return false;
    }
}

// Reads each setting back from the encoder and joins them as "NAME: value; ".
std::string Codec::EncoderSettingsText()
{
    static const struct {
        int m_request;
        const char* m_name;
    } kRequests[] = {
        {OPUS_GET_INBAND_FEC_REQUEST, "INBAND_FEC"},     {OPUS_GET_PACKET_LOSS_PERC_REQUEST, "PACKET_LOSS_PERC"},
        {OPUS_GET_COMPLEXITY_REQUEST, "COMPLEXITY"},     {OPUS_GET_DTX_REQUEST, "DTX"},
        {OPUS_GET_BITRATE_REQUEST, "BITRATE"},           {OPUS_GET_VBR_REQUEST, "VBR"},
        {OPUS_GET_VBR_CONSTRAINT_REQUEST, "VBR_CONSTRAINT"}, {OPUS_GET_MAX_BANDWIDTH_REQUEST, "MAX_BANDWIDTH"},
        {OPUS_GET_PREDICTION_DISABLED_REQUEST, "PREDICTION_DISABLED"},
    };
    std::string text;
    for (const auto& r : kRequests) {
        int v = 0;
        m_encoder->Ctl(r.m_request, &v);
        text += std::string(r.m_name) + ": " + std::to_string(v) + "; ";
    }
    return text;
}

pj_status_t Codec::OpClose(pjmedia_codec* codec)
{
    Self(codec, "OpClose", true).m_closed = true;
    return PJ_SUCCESS;
}

// Only logs the new parameters. The change itself is always refused.
pj_status_t Codec::OpModify(pjmedia_codec* codec, const pjmedia_codec_param* param)
{
    Codec& p = Self(codec, "OpModify", true);
    ESS_ASSERT(param);
    p.m_log.Add(NyLogV2::TagInfo, ParamText(*param).c_str());
    return PJMEDIA_CODEC_EUNSUP;
}

// 20 ms of samples per channel; for example, 48000 Hz gives 960.
unsigned Codec::FrameSamples() const
{
    return m_clockRate * 20 / 1000;
}

pj_status_t Codec::OpParse(pjmedia_codec* codec, void* pkt, pj_size_t pkt_size, const pj_timestamp* ts,
                           unsigned* frame_cnt, pjmedia_frame frames[])
{
    Codec& p = Self(codec, "OpParse", true);
    ESS_ASSERT(p.m_clockRate);
    ESS_ASSERT(pkt && ts && frame_cnt && frames);
    return p.Parse(pkt, static_cast<unsigned>(pkt_size), *ts, frame_cnt, frames);
}

// One 20 ms frame per 20 ms of the packet; each carries the whole packet, and bit_info names the
// packet (RTP timestamp and buffer address) and the slice.
int Codec::Parse(void* pkt, unsigned size, const pj_timestamp& ts, unsigned* frameCnt, pjmedia_frame frames[])
{
    const unsigned char* data = static_cast<const unsigned char*>(pkt);
    if (!Opus::Parse(data, size, m_parsed).IsOk())
        return PJMEDIA_CODEC_EUNSUP;
    // Total samples per channel in the packet. A 60 ms packet at 16 kHz gives 960, which with spf
    // 320 makes n = 3. A 10 ms packet gives 160, so n = max(1, 0) = 1. n is then capped by the
    // caller's frame count.
    const int total = opus_packet_get_nb_samples(data, static_cast<opus_int32>(size), static_cast<opus_int32>(m_clockRate));
    if (total <= 0)
        return PJMEDIA_CODEC_EUNSUP;
    const unsigned spf = FrameSamples();
    unsigned n = std::max(1u, static_cast<unsigned>(total) / spf);
    n = std::min(n, *frameCnt);
    if (m_parsed.m_frames.size() > 1)
        ++m_stats.m_multiFramePackets;
    // Bits 16 to 31 hold the low 16 bits of the timestamp, bits 8 to 15 the low byte of the buffer
    // address, and bits 0 to 7 the slice index. DecodePacket compares the upper 24 bits to tell
    // whether a slice belongs to the packet already decoded.
    const std::uint32_t key = (static_cast<std::uint32_t>(ts.u64) << 16) |
                              ((static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pkt)) & 0xFF) << 8);
    for (unsigned i = 0; i < n; ++i) {
        frames[i].type = PJMEDIA_FRAME_TYPE_AUDIO;
        frames[i].buf = pkt;
        frames[i].size = size;
        frames[i].timestamp.u64 = ts.u64 + static_cast<pj_uint64_t>(i) * spf;
        frames[i].bit_info = key | i;
    }
    *frameCnt = n;
    return PJ_SUCCESS;
}

pj_status_t Codec::OpEncode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned out_size,
                            pjmedia_frame* output)
{
    Codec& p = Self(codec, "OpEncode", true);
    ESS_ASSERT(input && input->buf);
    ESS_ASSERT(output && output->buf);
    return p.Encode(*input, out_size, *output);
}

// Pending bitrate and FEC loss changes are applied just before each encode. input.size is in bytes
// of 16-bit samples, so 640 bytes make 320 samples. output.size stays 0 when encoding fails.
int Codec::Encode(const pjmedia_frame& input, unsigned outSize, pjmedia_frame& output)
{
    ApplyPendingBitrate();
    TuneFec();
    output.size = 0;
    const NyDsp::RawFrame<short> frame(static_cast<short*>(input.buf), static_cast<unsigned>(input.size / 2));
    const Opus::ResultTx<unsigned> res = m_encoder->Encode(frame, static_cast<unsigned char*>(output.buf), outSize);
    if (!res.IsOk())
        return PJMEDIA_CODEC_EUNSUP;
    output.size = res.Value();
    output.type = PJMEDIA_FRAME_TYPE_AUDIO;
    output.timestamp = input.timestamp;
    return PJ_SUCCESS;
}

// The request is copied and cleared under the lock, and the encoder call is made after the lock is
// released.
void Codec::ApplyPendingBitrate()
{
    bool pending = false;
    int value = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        pending = m_bitratePending;
        value = m_pendingBitrate;
        m_bitratePending = false;
    }
    if (!pending)
        return;
    const bool ok = m_encoder->CtlResult(OPUS_SET_BITRATE_REQUEST, value).IsOk();
    m_log.Add(NyLogV2::TagInfo, "Set encoder bitrate '{}' {}", value, ok ? "OK" : "Failed");
}

// The loss source may give nothing, and the tuner returns a value only when the setting should
// change. Only the first refused change is logged, but every refusal is counted for the
// destructor's report.
void Codec::TuneFec()
{
    const boost::optional<int> loss = m_lossSource(this);
    if (!loss)
        return;
    const boost::optional<int> v = m_fecTuner.Update(*loss);
    if (!v)
        return;
    const Opus::Result res = m_encoder->CtlResult(OPUS_SET_PACKET_LOSS_PERC_REQUEST, *v);
    if (!res.IsOk()) {
        if (m_fecChangeFailures == 0)
            m_log.Add(NyLogV2::TagInfo, L"Failed to change FEC, value {}; {}", *v, res.Err().ToString());
        ++m_fecChangeFailures;
    } else if (m_config.m_tracing) {
        m_log.Add(NyLogV2::TagInfo, "Set Encoder FEC loss to {}%", *v);
    }
}

// Decoding goes through OpExtDecode and OpExtRecover instead. These standard entries halt if they
// are called.
pj_status_t Codec::OpDecode(pjmedia_codec*, const pjmedia_frame*, unsigned, pjmedia_frame*)
{
    ESS_HALT("Unimplemented!");
    return PJMEDIA_CODEC_EUNSUP;
}

pj_status_t Codec::OpRecover(pjmedia_codec*, unsigned, pjmedia_frame*)
{
    ESS_HALT("Unimplemented!");
    return PJMEDIA_CODEC_EUNSUP;
}

pj_status_t Codec::OpExtDecode(CodecExtDecode* params)
{
    ESS_ASSERT(params);
    return Self(params->codec, "", true).Decode(*params);
}

pj_status_t Codec::OpExtRecover(CodecExtRecover* params)
{
    ESS_ASSERT(params);
    return Self(params->codec, "", true).Recover(*params);
}

pj_status_t Codec::OpExtJbGet(CodecExtJbGet* params)
{
    ESS_ASSERT(params);
    Self(params->codec, "", true).m_jbProxy.Get(*params);
    return PJ_SUCCESS;
}

// Slices of one packet share the upper 24 bits of bit_info, so the second and later slices reuse
// m_scratch and its earlier result. A bit_info of 0 or a corrupt request always decodes again.
// Corruption overwrites only the copy with 0xFF, and an empty packet is passed as null, which
// makes the decoder conceal.
bool Codec::DecodePacket(const pjmedia_frame& input, bool corrupt)
{
    const std::uint32_t key = static_cast<std::uint32_t>(input.bit_info) & ~0xFFu;
    if (!corrupt && input.bit_info != 0 && key == m_packetKey)
        return m_scratchOk;
    m_packetKey = key;
    const unsigned char* src = static_cast<const unsigned char*>(input.buf);
    m_packetCopy.assign(src, src + input.size);
    if (corrupt)
        std::fill(m_packetCopy.begin(), m_packetCopy.end(), 0xFF);
    NyDsp::RawFrame<short> view(m_scratch.data(), static_cast<unsigned>(m_scratch.size()));
    const Opus::Result res =
        m_decoder->Decode(m_packetCopy.empty() ? nullptr : m_packetCopy.data(),
                          static_cast<unsigned>(m_packetCopy.size()), view, false);
    m_scratchOk = res.IsOk();
    m_scratchSamples = m_scratchOk ? view.m_count : 0;
    return m_scratchOk;
}

// m_runLength counts the current run of either decodes or recoveries. A decode that follows
// recoveries records the lost run's length, so recover, recover, decode adds 2 to m_lostSeries.
void Codec::LostSeriesStep()
{
    if (m_inLostSeries) {
        m_stats.m_lostSeries.Add(m_runLength);
        m_runLength = 1;
        m_inLostSeries = false;
    } else {
        ++m_runLength;
    }
}

int Codec::Decode(CodecExtDecode& params)
{
    ESS_ASSERT(params.input && params.input->buf);
    ESS_ASSERT(params.output && params.output->buf);
    if (m_config.m_tracing)
        m_log.Add(NyLogV2::TagInfo, "OpExtDecode, ts {}, seq {}", params.ts, params.seq);
    // The count of decodes so far is zero-based, so a setting of 0 corrupts the first decode.
    const bool corrupt = m_corruptFrameNum && *m_corruptFrameNum == static_cast<int>(m_stats.m_decode);
    if (corrupt)
        m_log.Add(NyLogV2::TagWarning, "Frame {} was corrupted in Decode()", *m_corruptFrameNum);

    unsigned samples = 0;
    bool failed = !DecodePacket(*params.input, corrupt);
    if (!failed) {
        // The slice that this frame's index names; a packet shorter than 20 ms is one slice.
        const unsigned spf = FrameSamples();
        // The slice index from Parse. A slice past the decoded audio fails: a 10 ms packet holds
        // 160 samples, so index 1 (first = 320) fails. The copy is capped by 20 ms, by the samples
        // left, and by the output's room; index 2 of a 60 ms packet at 16 kHz copies samples 640
        // to 959.
        const unsigned index = params.input->bit_info & 0xFF;
        const unsigned first = index * spf;
        if (first >= m_scratchSamples) {
            failed = true;
        } else {
            samples = std::min({spf, m_scratchSamples - first, params.output_size / 2 / m_chCount});
            // m_scratch is interleaved, so both the offset and the length are multiplied by the
            // channel count.
            std::memcpy(params.output->buf, m_scratch.data() + first * m_chCount, samples * m_chCount * 2);
            m_fade->Decoded(static_cast<short*>(params.output->buf), samples * m_chCount);
        }
    }

    // 0 means decoded, 1 means failed, and 2 means an unexpected sequence number. A wrong number
    // overrides a failure, so such a frame counts as bad sequence and not as OK.
    int outcome = failed ? 1 : 0;
    if (m_expectedSeq && *m_expectedSeq != params.seq) {
        outcome = 2;
        if (m_config.m_tracing)
            m_log.Add(NyLogV2::TagInfo, "decode bad seq: has {} expected {}", params.seq, *m_expectedSeq);
    }
    LostSeriesStep();
    ++m_stats.m_decode;
    if (outcome == 0)
        ++m_stats.m_decodeOk;
    if (outcome == 2)
        ++m_stats.m_decodeBadSeq;
    // The expected number moves on even after a failed decode.
    m_expectedSeq = params.seq + 1;
    if (failed)
        return PJMEDIA_CODEC_EUNSUP;
    params.output->size = samples * m_chCount * 2;
    params.output->type = PJMEDIA_FRAME_TYPE_AUDIO;
    params.output->timestamp = params.input->timestamp;
    return PJ_SUCCESS;
}

bool Codec::DecodePlc(CodecExtRecover& params)
{
    // At most 20 ms for every channel; stereo at 48 kHz gives 1920 samples. Without room or an
    // output buffer, nothing is written. A failed concealment leaves silence.
    const unsigned room = std::min(params.output_size / 2, FrameSamples() * m_chCount);
    if (room == 0 || params.output == nullptr || params.output->buf == nullptr)
        return false;
    short* pcm = static_cast<short*>(params.output->buf);
    NyDsp::RawFrame<short> view(pcm, room);
    const bool ok = m_decoder->Decode(nullptr, 0, view, false).IsOk();
    if (ok)
        m_fade->Concealed(pcm, std::min(room, view.m_count * m_chCount));
    else
        std::fill(pcm, pcm + room, short{0});
    return ok;
}

// Without encoder FEC, every lost frame is plainly concealed. Otherwise the next jitter-buffer
// packet is tried first, and this path always returns PJ_SUCCESS.
int Codec::Recover(CodecExtRecover& params)
{
    auto seriesStep = [this] {
        if (m_inLostSeries) {
            ++m_runLength;
        } else {
            m_runLength = 1;
            m_inLostSeries = true;
        }
    };
    if (!m_encoderFec) {
        const bool ok = DecodePlc(params);
        seriesStep();
        ++m_stats.m_plc;
        if (ok)
            ++m_stats.m_plcOk;
        return ok ? PJ_SUCCESS : PJMEDIA_CODEC_EUNSUP;
    }

    const JbPeekResult next = m_jbProxy.Peek(params.jb);
    FecRecoverResult result = FecRecoverResult::NoJbFrame;
    // libopus concealed the frame on the FEC path: it is in the output already.
    bool concealed = false;
    std::string trace;
    if (next.m_type == PJMEDIA_JB_NORMAL_FRAME) {
        // m_expectedSeq is the lost frame's number, so the peeked packet must be the one right
        // after it; for example, with 100 lost it must be 101.
        if (m_expectedSeq && next.m_seq != *m_expectedSeq + 1) {
            result = FecRecoverResult::FecBadSeq;
        } else {
            const unsigned room = std::min(params.output_size / 2, FrameSamples() * m_chCount);
            result = FecRecoverResult::FecFailed;
            if (room > 0 && next.m_data && next.m_size > 0) {
                NyDsp::RawFrame<short> view(static_cast<short*>(params.output->buf), room);
                if (m_decoder->Decode(static_cast<const unsigned char*>(next.m_data), next.m_size, view, true).IsOk()) {
                    // Where the packet cannot rebuild the whole frame, libopus conceals it, or its
                    // first part: FEC failed, and the frame fades as any concealment. Concealing it
                    // once more would take libopus a frame further.
                    const unsigned count = std::min(room, view.m_count * m_chCount);
                    if (m_decoder->Rebuilt()) {
                        result = FecRecoverResult::OK;
                        m_fade->Rebuilt(view.m_data, count);
                    } else {
                        concealed = true;
                        m_fade->Concealed(view.m_data, count);
                    }
                }
            }
        }
        if (m_config.m_tracing) {
            // Indexed by the result's integer value. In this branch result is OK, FecFailed or
            // FecBadSeq.
            static const char* const kText[] = {"OK", "FecFailed", "", "FecBadSeq"};
            trace = fmt::format("FEC {} (seq {} expected {})", kText[static_cast<int>(result)], next.m_seq,
                                m_expectedSeq ? std::to_string(*m_expectedSeq) : std::string("N/A"));
        }
    } else if (m_config.m_tracing) {
        static const char* const kTypes[] = {"MISSING", "", "PREFETCH", "EMPTY"};
        // Normal frames were handled above. Type 1 and anything outside 0 to 3 print as "Bad n".
        trace = (next.m_type >= 0 && next.m_type <= 3 && next.m_type != 1) ? kTypes[next.m_type]
                                                                          : "Bad " + std::to_string(next.m_type);
    }
    seriesStep();
    // Lengths of consecutive successful FEC recoveries are recorded when a run ends.
    if (result == FecRecoverResult::OK) {
        ++m_fecOkRun;
    } else {
        if (m_fecOkRun > 0)
            m_stats.m_fecOkSeries.Add(m_fecOkRun);
        m_fecOkRun = 0;
    }
    ++m_stats.m_fec;
    switch (result) {
    case FecRecoverResult::OK:
        ++m_stats.m_fecOk;
        break;
    case FecRecoverResult::FecFailed:
        ++m_stats.m_fecFailed;
        break;
    case FecRecoverResult::NoJbFrame:
        ++m_stats.m_fecNoFrame;
        break;
    case FecRecoverResult::FecBadSeq:
        ++m_stats.m_fecBadSeq;
        break;
    }
    // Steps past the lost frame, so that Decode of the following packet does not count it as a bad
    // sequence.
    if (m_expectedSeq)
        *m_expectedSeq += 1;
    // Concealment runs only when nothing is in the output yet. If libopus already concealed on the
    // FEC path, a second concealment would carry the decoder one frame further.
    if (result != FecRecoverResult::OK && !concealed)
        DecodePlc(params);
    if (m_config.m_tracing)
        m_log.Add(NyLogV2::TagInfo, "ExtRecover: {}", trace);
    return PJ_SUCCESS;
}

}  // namespace PjOpus
