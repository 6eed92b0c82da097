#include "PjOpus/OpusCodecFactory.h"

#include "ESS/Assert.h"
#include "PjShared/PjError.h"
#include "Utils/ExceptionInfo.h"

#include <fmt/format.h>

#include <cstring>

namespace PjOpus {

OpusCodecFactory* g_pCodec = nullptr;

namespace {

char g_opusName[] = "opus";

pjmedia_codec_info MakeInfo(unsigned pt, unsigned clock, unsigned channels, pj_uint32_t forceMono)
{
    pjmedia_codec_info info;
    std::memset(&info, 0, sizeof(info));
    info.type = PJMEDIA_TYPE_AUDIO;
    info.pt = pt;
    info.encoding_name = pj_str(g_opusName);
    info.clock_rate = clock;
    info.channel_cnt = channels;
    info.force_mono = forceMono;
    return info;
}

const pjmedia_codec_info g_codecs[] = {
    MakeInfo(106, 48000, 2, 1),
    MakeInfo(105, 48000, 1, 0),
    MakeInfo(104, 16000, 1, 0),
};
constexpr unsigned kCodecsCount = 3;

std::string PjText(const pj_str_t& s)
{
    return (s.ptr == nullptr || s.slen < 1) ? std::string() : std::string(s.ptr, static_cast<std::size_t>(s.slen));
}

int PackSize(int maxBitrate)
{
    return maxBitrate * 25 / 1000 + 12;
}

unsigned CappedPackSize(int maxBitrate)
{
    const unsigned v = static_cast<unsigned>(PackSize(maxBitrate));
    return v > 1480 ? 1480u : v;
}

}  // namespace

OpusCodecFactory::OpusCodecFactory(const NyLogV2::Log& parent, const OpusCodecConfig& config)
    : m_config(config), m_log(parent, "Opus")
{
    ESS_ASSERT(g_pCodec == 0);
    g_pCodec = this;
    m_op = {&OpTestAlloc, &OpDefaultAttr, &OpEnumCodecs, &OpAllocCodec, &OpDeallocCodec, &OpDestroy};
    std::memset(&m_factory, 0, sizeof(m_factory));
    m_factory.factory_data = this;
    m_factory.op = &m_op;
}

OpusCodecFactory::~OpusCodecFactory()
{
    ESS_ASSERT(g_pCodec == 0);
    m_log.Add(NyLogV2::TagInfo, "Params cache size {}", m_paramCache.size());
    m_log.Add(NyLogV2::TagInfo, "RTCP queue {}", m_rtcpQueue.Report());
    m_codecs.clear();
}

OpusCodecFactory& OpusCodecFactory::Self(pjmedia_codec_factory* factory, const std::string& name)
{
    ESS_ASSERT(factory != 0);
    ESS_ASSERT(factory->factory_data != 0);
    ESS_ASSERT(factory->factory_data == g_pCodec);
    return Self(static_cast<OpusCodecFactory*>(factory->factory_data), name);
}

OpusCodecFactory& OpusCodecFactory::Self(OpusCodecFactory* p, const std::string& name)
{
    ESS_ASSERT(p != 0);
    p->m_zombie.AssertAlive("OpusCodec.Self");
    if (!name.empty())
        p->m_log.Add(NyLogV2::TagInfo, "Factory.{}", name);
    return *p;
}

std::string OpusCodecFactory::CodecInfoToString(const pjmedia_codec_info* info)
{
    ESS_ASSERT(info);
    return fmt::format("{}/{} (ch = {}; pt = {}; {})", PjText(info->encoding_name), info->clock_rate,
                       info->channel_cnt, info->pt, info->type == PJMEDIA_TYPE_AUDIO ? "AUDIO" : "UNKNOWN");
}

pj_status_t OpusCodecFactory::OpTestAlloc(pjmedia_codec_factory* factory, const pjmedia_codec_info* info)
{
    ESS_ASSERT(info);
    OpusCodecFactory& p = Self(factory, "TestAlloc -> " + CodecInfoToString(info));
    std::lock_guard<std::mutex> lock(p.m_lock);
    const unsigned rate = info->clock_rate;
    const bool rateOk = rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
    if (info->type == PJMEDIA_TYPE_AUDIO && PjText(info->encoding_name) == "opus" && rateOk)
        return PJ_SUCCESS;
    return PJMEDIA_CODEC_EUNSUP;
}

pj_status_t OpusCodecFactory::OpDefaultAttr(pjmedia_codec_factory* factory, const pjmedia_codec_info* id,
                                            pjmedia_codec_param* attr)
{
    ESS_ASSERT(id && attr);
    OpusCodecFactory& p = Self(factory, "DefaultAttr -> " + CodecInfoToString(id));
    std::lock_guard<std::mutex> lock(p.m_lock);
    *attr = p.DefaultParam(*id);
    return PJ_SUCCESS;
}

pj_status_t OpusCodecFactory::OpEnumCodecs(pjmedia_codec_factory* factory, unsigned* count,
                                           pjmedia_codec_info codecs[])
{
    OpusCodecFactory& p = Self(factory, "EnumCodecs");
    std::lock_guard<std::mutex> lock(p.m_lock);
    ESS_ASSERT(count && codecs);
    const unsigned codecsCount = kCodecsCount;
    ESS_ASSERT(*count >= codecsCount);
    for (unsigned i = 0; i < codecsCount; ++i)
        codecs[i] = g_codecs[i];
    *count = codecsCount;
    return PJ_SUCCESS;
}

pj_status_t OpusCodecFactory::OpAllocCodec(pjmedia_codec_factory* factory, const pjmedia_codec_info* id,
                                           pjmedia_codec** p_codec)
{
    ESS_ASSERT(id && p_codec);
    OpusCodecFactory& p = Self(factory, "AllocCodec -> " + CodecInfoToString(id));
    std::lock_guard<std::mutex> lock(p.m_lock);
    RtcpEventsQueue& queue = p.m_rtcpQueue;
    // A codec that cannot be made is refused with a status: nothing is thrown through C.
    try {
        auto codec = std::make_unique<Codec>(p.m_log, &p.m_factory, p.m_config,
                                             [&queue](const Codec* c) { return queue.Take(c); });
        *p_codec = codec->PjCodec();
        p.m_codecs.push_back(std::move(codec));
    } catch (const std::exception& e) {
        p.m_log.Add(NyLogV2::TagError, L"Codec refused: {}", Utils::ExceptionInfo(e).GetDescription());
        *p_codec = nullptr;
        return PJMEDIA_CODEC_EFAILED;
    }
    return PJ_SUCCESS;
}

pj_status_t OpusCodecFactory::OpDeallocCodec(pjmedia_codec_factory* factory, pjmedia_codec* codec)
{
    OpusCodecFactory& p = Self(factory, "DeallocCodec");
    std::lock_guard<std::mutex> lock(p.m_lock);
    ESS_ASSERT(codec);
    Codec* c = &Codec::Self(codec, "", false);
    auto i = std::find_if(p.m_codecs.begin(), p.m_codecs.end(), [c](const auto& e) { return e.get() == c; });
    ESS_ASSERT(i != p.m_codecs.end());
    ESS_ASSERT((*i)->Closed());
    p.m_rtcpQueue.Remove(c);
    p.m_codecs.erase(i);
    return PJ_SUCCESS;
}

pj_status_t OpusCodecFactory::OpDestroy()
{
    OpusCodecFactory& p = Self(g_pCodec, "CodecDestroy");
    std::lock_guard<std::mutex> lock(p.m_lock);
    g_pCodec = nullptr;
    return PJ_SUCCESS;
}

pjmedia_codec_param OpusCodecFactory::DefaultParam(const pjmedia_codec_info& id)
{
    const std::string key =
        fmt::format("{}/{}/{}/{}/{}", static_cast<int>(id.type), id.pt, PjText(id.encoding_name), id.clock_rate,
                    id.channel_cnt);
    const auto cached = m_paramCache.find(key);
    if (cached != m_paramCache.end())
        return cached->second;
    pjmedia_codec_param param;
    std::memset(&param, 0, sizeof(param));
    param.info.clock_rate = id.clock_rate;
    param.info.channel_cnt = id.channel_cnt;
    param.info.avg_bps = 20000;
    param.info.max_bps = static_cast<pj_uint32_t>(m_config.m_maxBitrate);
    param.info.max_rx_frame_size = CappedPackSize(m_config.m_maxBitrate);
    param.info.frm_ptime = 20;
    param.info.enc_ptime = 0;
    param.info.pcm_bits_per_sample = 16;
    param.info.pt = static_cast<pj_uint8_t>(id.pt);
    param.info.fmt_id = static_cast<pjmedia_format_id>(0);
    param.setting.frm_per_pkt = 1;
    param.setting.vad = 0;
    param.setting.cng = 0;
    param.setting.penh = 0;
    param.setting.plc = m_config.m_fecEnabled ? 1 : 0;
    FillSdpAttr(param);
    m_paramCache[key] = param;
    return param;
}

pj_str_t OpusCodecFactory::KeepString(const std::string& text)
{
    m_strings.push_back(text);
    std::string& kept = m_strings.back();
    pj_str_t s;
    s.ptr = kept.data();
    s.slen = static_cast<pj_ssize_t>(kept.size());
    return s;
}

void OpusCodecFactory::FillSdpAttr(pjmedia_codec_param& param)
{
    pjmedia_codec_fmtp& dec = param.setting.dec_fmtp;
    dec.cnt = 0;
    auto add = [&](const char* name, const std::string& value) {
        ESS_ASSERT(dec.cnt < PJMEDIA_CODEC_MAX_FMTP_CNT);
        dec.param[dec.cnt].name = KeepString(name);
        dec.param[dec.cnt].val = KeepString(value);
        ++dec.cnt;
    };
    if (param.setting.plc)
        add("useinbandfec", "1");
    add("maxplaybackrate", std::to_string(param.info.clock_rate));
    add("sprop-maxcapturerate", std::to_string(param.info.clock_rate));
    add("maxaveragebitrate", std::to_string(m_config.m_encBitrate));
    if (param.info.channel_cnt == 2) {
        add("stereo", "0");
        add("sprop-stereo", "0");
    }
}

int OpusCodecFactory::Register(pjmedia_endpt* endpt)
{
    ESS_ASSERT(endpt != 0);
    pjmedia_codec_mgr* pCodecMgr = pjmedia_endpt_get_codec_mgr(endpt);
    ESS_ASSERT(pCodecMgr != 0);
    const PjShared::Result registered = PjShared::ToResult(pjmedia_codec_mgr_register_factory(pCodecMgr, &m_factory));
    if (!registered.IsOk())
        registered.Err().RaiseAssertion(ESS_HERE, L"");
    m_log.Add(NyLogV2::TagInfo, "Codec registered; pack size by bitrate ({}/{})", CappedPackSize(m_config.m_maxBitrate),
              PackSize(m_config.m_maxBitrate));
    return 0;
}

Codec* OpusCodecFactory::FindCodec(const void* codec)
{
    for (const auto& c : m_codecs) {
        if (c.get() == codec)
            return c.get();
    }
    return nullptr;
}

template <class T>
T OpusCodecFactory::ForCodec(const void* codec, const boost::function<T(Codec*)>& fn)
{
    std::lock_guard<std::mutex> lock(m_lock);
    Codec* found = FindCodec(codec);
    ESS_ASSERT(fn);
    return fn(found);
}

std::size_t OpusCodecFactory::CodecCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_codecs.size();
}

// Queued under the codec-list lock, so a report never lands for a codec being freed (or for a
// later codec at the same address).
void OpusCodecFactory::PutRtcpLoss(const void* codec, int lossPercent)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (Codec* found = FindCodec(codec))
        m_rtcpQueue.Put(found, lossPercent);
}

boost::optional<OpusCodecInfo> OpusCodecFactory::GetCodecInfo(const void* codec)
{
    return ForCodec<boost::optional<OpusCodecInfo>>(codec, [this](Codec* c) -> boost::optional<OpusCodecInfo> {
        if (!c)
            return boost::none;
        if (!m_config.m_fecEnabled)
            return OpusCodecInfo{"NoFEC"};
        return OpusCodecInfo{"EncFec=" + std::to_string(c->ExpectedLoss()) + "%"};
    });
}

bool OpusCodecFactory::SetBitrate(const void* codec, int bitrate)
{
    return ForCodec<bool>(codec, [bitrate](Codec* c) {
        if (!c)
            return false;
        c->SetPendingBitrate(bitrate);
        return true;
    });
}

}  // namespace PjOpus
