#include "VdiVoxmere/AudioBridge.h"

#include <algorithm>
#include <cmath>

#include <pjmedia-audiodev/audiodev.h>
#include <pjmedia/conference.h>
#include <pjmedia/sound_port.h>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "PjShared/Helpers.h"

namespace VdiVoxmere {

namespace {

constexpr unsigned kConfSlots = 16;
constexpr unsigned kFrameMs = 10;

void CheckStatus(pj_status_t status)
{
    if (status != PJ_SUCCESS)
        ESS_THROW(PjMediaHandlingError, PjShared::Helpers::ResolveErrorDesc(status));
}

void AssertStatus(pj_status_t status)
{
    if (status != PJ_SUCCESS)
        ESS_HALT(PjShared::Helpers::ResolveErrorDesc(status));
}

}  // namespace

unsigned MicCount()
{
    const unsigned n = pjmedia_aud_dev_count();
    unsigned sum = 0;
    for (unsigned i = 0; i < n; ++i) {
        pjmedia_aud_dev_info info{};
        const pj_status_t status = pjmedia_aud_dev_get_info(static_cast<pjmedia_aud_dev_index>(i), &info);
        ESS_ASSERT(status == PJ_SUCCESS);
        sum += info.input_count;
    }
    return sum;
}

class AudioBridge::PjSndPort {
public:
    PjSndPort(pj_pool_t* pool, bool withCapture, const PjsAudioDev::DriverInformation& info) : m_pPool(pool)
    {
        ESS_ASSERT(pool);
        pjmedia_snd_port_param_default(&m_param);
        const pj_status_t status = pjmedia_aud_dev_default_param(info.m_outputGlobalIdx, &m_param.base);
        ESS_ASSERT(status == PJ_SUCCESS);
        if (info.m_clockRate != 0)
            m_param.base.clock_rate = info.m_clockRate;
        m_param.base.channel_count = 1;
        m_param.base.dir = withCapture ? PJMEDIA_DIR_CAPTURE_PLAYBACK : PJMEDIA_DIR_PLAYBACK;
        m_param.base.rec_id = info.m_inputGlobalIdx;
        m_param.base.play_id = info.m_outputGlobalIdx;
        m_param.base.samples_per_frame = m_param.base.clock_rate * kFrameMs / 1000;
        m_param.options = 0;
        m_param.ec_options = 0;
        CheckStatus(pjmedia_snd_port_create2(m_pPool, &m_param, &m_pPort));
        ESS_ASSERT(m_pPort);
    }
    ~PjSndPort()
    {
        if (m_pPort != nullptr)
            AssertStatus(pjmedia_snd_port_destroy(m_pPort));
    }
    PjSndPort(const PjSndPort&) = delete;
    PjSndPort& operator=(const PjSndPort&) = delete;

    pj_pool_t* Pool() const
    {
        ESS_ASSERT(m_pPool);
        return m_pPool;
    }

    pj_pool_t* m_pPool;
    pjmedia_snd_port_param m_param{};
    pjmedia_snd_port* m_pPort = nullptr;
};

class AudioBridge::PjConf {
public:
    struct Slot {
        int m_portId;
        PjShared::PjPortConnectionRule m_rule;
    };

    explicit PjConf(PjSndPort& sndPort) : m_sndPort(sndPort), m_pPool(sndPort.Pool())
    {
        const pjmedia_aud_param& base = sndPort.m_param.base;
        CheckStatus(pjmedia_conf_create(m_pPool, kConfSlots, base.clock_rate, base.channel_count,
                                        base.samples_per_frame, base.bits_per_sample, PJMEDIA_CONF_NO_DEVICE,
                                        &m_pConf));
        ESS_ASSERT(m_pConf);
        pjmedia_port* pMasterPort = pjmedia_conf_get_master_port(m_pConf);
        ESS_ASSERT(pMasterPort);
        const pj_status_t status = pjmedia_snd_port_connect(sndPort.m_pPort, pMasterPort);
        if (status != PJ_SUCCESS) {
            pjmedia_conf_destroy(m_pConf);
            CheckStatus(status);
        }
        m_slots.push_back({PjShared::c_soundCardConfSlot, PjShared::PjPortConnectionRule::SoundCard()});
    }

    // The device thread leaves the conference before it goes.
    ~PjConf()
    {
        ESS_ASSERT(m_slots.size() == 1);
        ESS_ASSERT(m_slots.front().m_portId == PjShared::c_soundCardConfSlot);
        AssertStatus(pjmedia_snd_port_disconnect(m_sndPort.m_pPort));
        AssertStatus(pjmedia_conf_destroy(m_pConf));
    }
    PjConf(const PjConf&) = delete;
    PjConf& operator=(const PjConf&) = delete;

    int AddPort(pjmedia_port& port, PjShared::PjPortConnectionRule rule)
    {
        unsigned slot = 0;
        CheckStatus(pjmedia_conf_add_port(m_pConf, m_pPool, &port, nullptr, &slot));
        const int id = static_cast<int>(slot);
        ESS_ASSERT(std::none_of(m_slots.begin(), m_slots.end(), [&](const Slot& s) { return s.m_portId == id; }));
        for (const Slot& r : m_slots) {
            const bool card = r.m_portId == PjShared::c_soundCardConfSlot;
            pj_status_t status = PJ_SUCCESS;
            if (rule.SendsTo(r.m_rule, false, card))
                status = pjmedia_conf_connect_port(m_pConf, slot, static_cast<unsigned>(r.m_portId), 0);
            if (status == PJ_SUCCESS && r.m_rule.SendsTo(rule, card, false))
                status = pjmedia_conf_connect_port(m_pConf, static_cast<unsigned>(r.m_portId), slot, 0);
            if (status != PJ_SUCCESS) {
                // Nothing half-connected stays behind.
                pjmedia_conf_remove_port(m_pConf, slot);
                CheckStatus(status);
            }
        }
        m_slots.push_back({id, rule});
        return id;
    }

    void RemovePort(int slot)
    {
        const auto i = std::find_if(m_slots.begin(), m_slots.end(), [&](const Slot& s) { return s.m_portId == slot; });
        ESS_ASSERT(i != m_slots.end());
        AssertStatus(pjmedia_conf_remove_port(m_pConf, static_cast<unsigned>(slot)));
        m_slots.erase(i);
    }

    void SetMicLevel(float level)
    {
        // Clamped before the conversion: a huge or NaN level has no integer.
        const float clamped = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1000.0f);
        const int adj = static_cast<int>((clamped - 1.0f) * 128.0f);
        CheckStatus(pjmedia_conf_adjust_rx_level(m_pConf, PjShared::c_soundCardConfSlot, adj));
    }

    PjSndPort& m_sndPort;
    pj_pool_t* m_pPool;
    pjmedia_conf* m_pConf = nullptr;
    std::vector<Slot> m_slots;
};

AudioBridge::AudioBridge(pjmedia_endpt* endpt, const PjsAudioDev::DriverInformation& info)
    : m_hasCapture(MicCount() > 0 && info.m_inputGlobalIdx != PJMEDIA_AUD_INVALID_DEV),
      m_pool(endpt, "audioBridgeStream")
{
    m_sndPort = std::make_unique<PjSndPort>(m_pool.Get(), m_hasCapture, info);
    m_conf = std::make_unique<PjConf>(*m_sndPort);
}

// The conference, then the sound port, then the pool; last the reference count.
AudioBridge::~AudioBridge()
{
    m_conf.reset();
    m_sndPort.reset();
}

void AudioBridge::SetMicLevel(float level)
{
    ESS_ASSERT(m_conf);
    m_conf->SetMicLevel(level);
}

int AudioBridge::AddPort(pjmedia_port& port, PjShared::PjPortConnectionRule rule)
{
    ESS_ASSERT(m_conf);
    return m_conf->AddPort(port, rule);
}

void AudioBridge::RemovePort(int slot)
{
    ESS_ASSERT(m_conf);
    m_conf->RemovePort(slot);
}

pjmedia_conf* AudioBridge::Conf() const
{
    ESS_ASSERT(m_conf);
    return m_conf->m_pConf;
}

unsigned AudioBridge::ClockRate() const
{
    return m_sndPort->m_param.base.clock_rate;
}

unsigned AudioBridge::SamplesPerFrame() const
{
    return m_sndPort->m_param.base.samples_per_frame;
}

}  // namespace VdiVoxmere
