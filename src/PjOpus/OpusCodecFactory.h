#pragma once

#include "NyLogV2/Log.h"
#include "PjOpus/Codec.h"
#include "PjOpus/IOpusCodec.h"
#include "PjOpus/RtcpEventsQueue.h"
#include "Utils/ZombieDetector.h"

#include <pjmedia/codec.h>
#include <pjmedia/endpoint.h>

#include <boost/function.hpp>
#include <boost/noncopyable.hpp>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace PjOpus {

class OpusCodecFactory;

// The live factory; at most one exists.
extern OpusCodecFactory* g_pCodec;

// pjmedia's codec factory for Opus (48 kHz stereo 106, 48 kHz mono 105, 16 kHz mono 104). It owns
// its codecs and the queue of reported losses. pjmedia's destroy operation must run before the
// owner deletes it.
class OpusCodecFactory : boost::noncopyable, public IOpusCodec {
public:
    OpusCodecFactory(const NyLogV2::Log& parent, const OpusCodecConfig& config);
    ~OpusCodecFactory() override;

    int Register(pjmedia_endpt* endpt);

    void PutRtcpLoss(const void* codec, int lossPercent) override;
    boost::optional<OpusCodecInfo> GetCodecInfo(const void* codec) override;
    const OpusCodecConfig& GetConfig() const override { return m_config; }
    bool SetBitrate(const void* codec, int bitrate) override;

    pjmedia_codec_factory* PjFactory() { return &m_factory; }
    std::size_t CodecCount();
    std::string RtcpQueueReport() const { return m_rtcpQueue.Report(); }

    static std::string CodecInfoToString(const pjmedia_codec_info* info);

private:
    static OpusCodecFactory& Self(pjmedia_codec_factory* factory, const std::string& name);
    static OpusCodecFactory& Self(OpusCodecFactory* p, const std::string& name);

    static pj_status_t OpTestAlloc(pjmedia_codec_factory* factory, const pjmedia_codec_info* info);
    static pj_status_t OpDefaultAttr(pjmedia_codec_factory* factory, const pjmedia_codec_info* id,
                                     pjmedia_codec_param* attr);
    static pj_status_t OpEnumCodecs(pjmedia_codec_factory* factory, unsigned* count, pjmedia_codec_info codecs[]);
    static pj_status_t OpAllocCodec(pjmedia_codec_factory* factory, const pjmedia_codec_info* id,
                                    pjmedia_codec** p_codec);
    static pj_status_t OpDeallocCodec(pjmedia_codec_factory* factory, pjmedia_codec* codec);
    static pj_status_t OpDestroy();

    template <class T>
    T ForCodec(const void* codec, const boost::function<T(Codec*)>& fn);
    Codec* FindCodec(const void* codec);
    pjmedia_codec_param DefaultParam(const pjmedia_codec_info& id);
    void FillSdpAttr(pjmedia_codec_param& param);
    pj_str_t KeepString(const std::string& text);

    Utils::ZombieDetector m_zombie;
    OpusCodecConfig m_config;
    NyLogV2::Log m_log;
    pjmedia_codec_factory_op m_op;
    pjmedia_codec_factory m_factory;
    std::mutex m_lock;
    // The fmtp texts handed to pjmedia.
    std::deque<std::string> m_strings;
    std::list<std::unique_ptr<Codec>> m_codecs;
    std::map<std::string, pjmedia_codec_param> m_paramCache;
    RtcpEventsQueue m_rtcpQueue;
};

}  // namespace PjOpus
