#pragma once

#include "NyLogV2/Log.h"
#include "Opus/Decoder.h"
#include "Opus/Encoder.h"
#include "Opus/Parse.h"
#include "PjOpus/ConcealmentFade.h"
#include "PjOpus/FecTuner.h"
#include "PjOpus/JbProxy.h"
#include "PjOpus/OpusCodecConfig.h"
#include "Utils/StatisticElement.h"
#include "Utils/ZombieDetector.h"

#include <pjmedia/codec.h>
#include <pjmedia/stream.h>

#include <boost/function.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace PjOpus {

// How a lost frame fared on the FEC path. OK: rebuilt in full from the next packet's redundancy;
// FecFailed: libopus failed, or concealed the frame or its first part for want of redundancy.
enum class FecRecoverResult { OK = 0, FecFailed = 1, NoJbFrame = 2, FecBadSeq = 3 };

// The Opus encoder and decoder of one pjmedia stream. pjmedia reaches the decoding side only
// through the extended operations, under the stream's jitter-buffer lock; encoding runs on the
// device thread. A packet of several 20 ms frames is decoded once and handed out slice by slice.
class Codec {
public:
    using LossSource = boost::function<boost::optional<int>(const Codec*)>;

    struct Stats {
        std::uint32_t m_decode = 0;
        std::uint32_t m_decodeOk = 0;
        std::uint32_t m_decodeBadSeq = 0;
        std::uint32_t m_plc = 0;
        std::uint32_t m_plcOk = 0;
        std::uint32_t m_fec = 0;
        std::uint32_t m_fecOk = 0;
        std::uint32_t m_fecFailed = 0;
        std::uint32_t m_fecNoFrame = 0;
        std::uint32_t m_fecBadSeq = 0;
        Utils::StatisticElement<int, std::int64_t, unsigned int> m_lostSeries;
        Utils::StatisticElement<int, std::int64_t, unsigned int> m_fecOkSeries;
        std::uint32_t m_multiFramePackets = 0;
    };

    // Throws when "OpusDecodeCorruptFrameNum" is set and not an integer.
    Codec(const NyLogV2::Log& parent, pjmedia_codec_factory* factory, const OpusCodecConfig& config,
          const LossSource& lossSource);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    static Codec& Self(pjmedia_codec* codec, const std::string& name, bool checkOpen);
    // The stream's codec-proxy hook: null for codecs that are not ours.
    static PjmediaCodecExtendedOp* GetCodecExtendedOp(pjmedia_codec* pC);

    pjmedia_codec* PjCodec() { return &m_codec; }
    bool Closed() const { return m_closed; }
    const Stats& GetStats() const { return m_stats; }
    int ExpectedLoss() const { return m_fecTuner.Current(); }
    bool EncoderFec() const { return m_encoderFec; }
    // The encoder's OPUS_GET_PACKET_LOSS_PERC (the encoding thread's view).
    int EncoderLossPerc();
    // Stored under the codec lock; the encoder takes it before its next encode.
    void SetPendingBitrate(int bitrate);
    // Lines of the destructor's report.
    std::string StatsText() const;
    // "in: ..\nout: ..\nratio ..\n"; "-//-" parts while nothing was coded (or no coder exists).
    std::string EncoderStatsText() const;
    std::string DecoderStatsText() const;

private:
    static pj_status_t OpInit(pjmedia_codec* codec, pj_pool_t* pool);
    static pj_status_t OpOpen(pjmedia_codec* codec, pjmedia_codec_param* param);
    static pj_status_t OpClose(pjmedia_codec* codec);
    static pj_status_t OpModify(pjmedia_codec* codec, const pjmedia_codec_param* param);
    static pj_status_t OpParse(pjmedia_codec* codec, void* pkt, pj_size_t pkt_size, const pj_timestamp* ts,
                               unsigned* frame_cnt, pjmedia_frame frames[]);
    static pj_status_t OpEncode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned out_size,
                                pjmedia_frame* output);
    static pj_status_t OpDecode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned out_size,
                                pjmedia_frame* output);
    static pj_status_t OpRecover(pjmedia_codec* codec, unsigned out_size, pjmedia_frame* output);
    static pj_status_t OpExtDecode(CodecExtDecode* params);
    static pj_status_t OpExtRecover(CodecExtRecover* params);
    static pj_status_t OpExtJbGet(CodecExtJbGet* params);

    bool Open(const pjmedia_codec_param& param);
    int Parse(void* pkt, unsigned size, const pj_timestamp& ts, unsigned* frameCnt, pjmedia_frame frames[]);
    int Encode(const pjmedia_frame& input, unsigned outSize, pjmedia_frame& output);
    int Decode(CodecExtDecode& params);
    int Recover(CodecExtRecover& params);
    // Conceals one frame; false leaves silence.
    bool DecodePlc(CodecExtRecover& params);
    // Decodes the packet behind bit_info into the scratch buffer unless it is there already.
    bool DecodePacket(const pjmedia_frame& input, bool corrupt);
    unsigned FrameSamples() const;
    void LostSeriesStep();
    void ApplyPendingBitrate();
    void TuneFec();
    std::string EncoderSettingsText();

    Utils::ZombieDetector m_zombie;
    OpusCodecConfig m_config;
    NyLogV2::Log m_log;
    JbProxy m_jbProxy;
    LossSource m_lossSource;
    pjmedia_codec m_codec;
    pjmedia_codec_op m_op;
    PjmediaCodecExtendedOp m_extOp;
    std::unique_ptr<Opus::Encoder> m_encoder;
    std::unique_ptr<Opus::Decoder> m_decoder;
    Opus::ParseResult m_parsed;
    bool m_closed = false;
    Stats m_stats;
    bool m_inLostSeries = false;
    int m_runLength = 0;
    int m_fecOkRun = 0;
    boost::optional<int> m_expectedSeq;
    bool m_encoderFec = false;
    FecTuner m_fecTuner;
    int m_fecChangeFailures = 0;
    std::mutex m_lock;
    bool m_bitratePending = false;
    int m_pendingBitrate = 0;
    boost::optional<int> m_corruptFrameNum;
    unsigned m_clockRate = 0;
    unsigned m_chCount = 1;
    // Made at open, with the decoder.
    std::optional<ConcealmentFade> m_fade;
    // The last packet, decoded whole, and what identifies it.
    std::vector<unsigned char> m_packetCopy;
    std::vector<short> m_scratch;
    unsigned m_scratchSamples = 0;
    bool m_scratchOk = false;
    std::uint32_t m_packetKey = 0;
};

}  // namespace PjOpus
