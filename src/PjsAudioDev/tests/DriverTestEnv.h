// Shared pieces of the engine driver's tests and benchmark: a media library world, a hand-driven
// real driver ("HandDrv", registered with the library like any driver, whose streams' frames the
// test feeds), and the driver's creation parameters.
#pragma once

#include <pj/pool.h>
#include <pjlib.h>
#include <pjmedia-audiodev/audiodev_imp.h>
#include <pjmedia-audiodev/vxsnd_dev.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ESS/Assert.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/IDriver.h"
#include "PjsAudioDev/PjDrvCtrlProfile.h"
#include "Pjsua/IAudioLevelCtrl.h"
#include "Utils/WeakRef.h"

namespace DriverTest {

// pjlib and the audio subsystem with VxSnd in the given mode (its devices come first).
class PjWorld {
public:
    // Builds a configuration for the given mode and server, then delegates to the configuration
    // constructor.
    explicit PjWorld(pjsub_vxsnd_mode mode = PJSUB_VXSND_NONE, const std::string& pulseServer = {})
        : PjWorld(ModeConfig(mode, pulseServer))
    {
    }
    // Order matters: VxSnd is configured before pj_init, and the audio subsystem is initialised
    // last over the caching pool. Each of the first two steps is asserted to succeed.
    explicit PjWorld(const pjsub_vxsnd_config& cfg)
    {
        ESS_ASSERT(pjsub_vxsnd_configure(&cfg) == PJ_SUCCESS);
        ESS_ASSERT(pj_init() == PJ_SUCCESS);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        pjmedia_aud_subsys_init(&m_cp.factory);
    }
    // Tears down in reverse order of setup, then passes null to clear the VxSnd configuration.
    ~PjWorld()
    {
        pjmedia_aud_subsys_shutdown();
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
        pjsub_vxsnd_configure(nullptr);
    }
    PjWorld(const PjWorld&) = delete;
    PjWorld& operator=(const PjWorld&) = delete;

    // A virtual speaker and microphone, unpaced, whose audio the test gives through source and
    // takes through sink (none: the speaker's own sink), both called with user.
    static pjsub_vxsnd_config DeskDevices(void* user, pjsub_vxsnd_source_cb source, pjsub_vxsnd_sink_cb sink = nullptr)
    {
        // Starts from the library defaults and overrides only what the two virtual devices need; a
        // speed of 0 is the unpaced mode.
        pjsub_vxsnd_config cfg;
        pjsub_vxsnd_config_default(&cfg);
        cfg.mode = PJSUB_VXSND_VIRTUAL;
        cfg.virtual_speed_pct = 0;
        cfg.virtual_dev_cnt = 2;
        pjsub_vxsnd_virtual_dev& spk = cfg.virtual_devs[0];
        pjsub_vxsnd_virtual_dev& mic = cfg.virtual_devs[1];
        // The chained assignment zeroes both device records before they are filled.
        spk = mic = pjsub_vxsnd_virtual_dev{};
        // snprintf bounds each copy by its field's size and terminates it.
        std::snprintf(spk.id, sizeof(spk.id), "spk");
        std::snprintf(spk.name, sizeof(spk.name), "Desk Speakers");
        spk.output_count = 1;
        // Without a sink callback the speaker keeps its default sink and no user pointer.
        if (sink != nullptr) {
            spk.sink = PJSUB_VXSND_SINK_CALLBACK;
            spk.sink_cb = sink;
            spk.user_data = user;
        }
        spk.volume = 1;
        std::snprintf(mic.id, sizeof(mic.id), "mic");
        std::snprintf(mic.name, sizeof(mic.name), "Desk Microphone");
        mic.input_count = 1;
        mic.source = PJSUB_VXSND_SOURCE_CALLBACK;
        mic.source_cb = source;
        mic.user_data = user;
        mic.volume = 1;
        return cfg;
    }

private:
    static pjsub_vxsnd_config ModeConfig(pjsub_vxsnd_mode mode, const std::string& pulseServer)
    {
        pjsub_vxsnd_config cfg;
        pjsub_vxsnd_config_default(&cfg);
        cfg.mode = mode;
        // "%s" copies the server text as data, truncated to the field.
        std::snprintf(cfg.pulse_server, sizeof(cfg.pulse_server), "%s", pulseServer.c_str());
        cfg.connect_timeout_ms = 3000;
        return cfg;
    }

    // The pool factory the audio subsystem is given; it lives as long as the world.
    pj_caching_pool m_cp;
};

// A hand device's name and its input and output channel counts; a zero count means that direction
// is absent.
struct HandDev {
    std::string name;
    unsigned inputs;
    unsigned outputs;
};

// A real driver whose streams do nothing by themselves: the test calls their callbacks.
class HandDriver {
public:
    // Derives from the library's stream struct, so the pointer handed to the library can be cast
    // back. It records what create_stream received.
    struct Stream : pjmedia_aud_stream {
        HandDriver* owner = nullptr;
        pjmedia_aud_param param{};
        pjmedia_aud_rec_cb rec = nullptr;
        pjmedia_aud_play_cb play = nullptr;
        void* user = nullptr;
        bool started = false;
    };

    // Defaults to 16000 Hz with 320-sample frames, which the engine driver re-expresses at its own
    // rate.
    explicit HandDriver(std::vector<HandDev> devs, unsigned rate = 16000, unsigned spf = 320)
        : m_devs(std::move(devs)), m_rate(rate), m_spf(spf)
    {
        // Only one hand driver may exist at a time, because the library's static factory callbacks
        // reach it through s_self.
        ESS_ASSERT(s_self == nullptr);
        s_self = this;
        // Registers with the library, which must already be initialised, so a PjWorld has to be
        // built first.
        ESS_ASSERT(pjmedia_aud_register_factory(&Create) == PJ_SUCCESS);
    }
    ~HandDriver()
    {
        pjmedia_aud_unregister_factory(&Create);
        s_self = nullptr;
    }
    HandDriver(const HandDriver&) = delete;
    HandDriver& operator=(const HandDriver&) = delete;

    // The last stream opened and not destroyed.
    Stream* Last() { return m_streams.empty() ? nullptr : m_streams.back().get(); }
    // One frame through the stream's capture or playback callback; the callback's status.
    static pj_status_t Capture(Stream& s, std::vector<short>& samples) { return Run(s, samples, true); }
    static pj_status_t Playback(Stream& s, std::vector<short>& samples) { return Run(s, samples, false); }

    // Counts every create_stream call, including refused ones; m_requests keeps each request in
    // call order.
    int m_createCalls = 0;
    std::vector<pjmedia_aud_param> m_requests;
    // create_stream refuses a request with capture.
    bool m_refuseCapture = false;
    // What the streams' get_cap answers.
    pj_status_t m_capStatus = PJ_SUCCESS;
    // The devices, by local index; the library sees a change at its next refresh.
    std::vector<HandDev> m_devs;

private:
    static pj_status_t Run(Stream& s, std::vector<short>& samples, bool capture)
    {
        pjmedia_frame f{};
        f.type = PJMEDIA_FRAME_TYPE_AUDIO;
        f.buf = samples.data();
        // The frame size is in bytes, two per 16-bit sample.
        f.size = samples.size() * 2;
        return capture ? s.rec(s.user, &f) : s.play(s.user, &f);
    }

    // The library passes only a pool factory, so the instance comes from s_self. The ops table is
    // static and shared, and its last slot, refresh, is null.
    static pjmedia_aud_dev_factory* Create(pj_pool_factory*)
    {
        static pjmedia_aud_dev_factory_op ops = {&Init, &Destroy, &Count, &Info, &Default, &CreateStream, nullptr};
        s_self->m_factory.op = &ops;
        return &s_self->m_factory;
    }
    static pj_status_t Init(pjmedia_aud_dev_factory*) { return PJ_SUCCESS; }
    static pj_status_t Destroy(pjmedia_aud_dev_factory*) { return PJ_SUCCESS; }
    // Count and Info read m_devs as it is at call time, which is how a pushed device shows up
    // after a library refresh.
    static unsigned Count(pjmedia_aud_dev_factory*) { return static_cast<unsigned>(s_self->m_devs.size()); }
    static pj_status_t Info(pjmedia_aud_dev_factory*, unsigned i, pjmedia_aud_dev_info* info)
    {
        std::memset(info, 0, sizeof(*info));
        // at(i) throws for an index past the list.
        std::snprintf(info->name, sizeof(info->name), "%s", s_self->m_devs.at(i).name.c_str());
        std::snprintf(info->driver, sizeof(info->driver), "HandDrv");
        info->input_count = s_self->m_devs[i].inputs;
        info->output_count = s_self->m_devs[i].outputs;
        info->default_samples_per_sec = s_self->m_rate;
        return PJ_SUCCESS;
    }
    static pj_status_t Default(pjmedia_aud_dev_factory*, unsigned i, pjmedia_aud_param* p)
    {
        std::memset(p, 0, sizeof(*p));
        const HandDev& d = s_self->m_devs.at(i);
        // Direction follows the channel counts. An absent side gets PJMEDIA_AUD_INVALID_DEV; a
        // present side gets the local index i.
        p->dir = d.inputs && d.outputs ? PJMEDIA_DIR_CAPTURE_PLAYBACK : d.inputs ? PJMEDIA_DIR_CAPTURE : PJMEDIA_DIR_PLAYBACK;
        p->rec_id = d.inputs ? static_cast<int>(i) : PJMEDIA_AUD_INVALID_DEV;
        p->play_id = d.outputs ? static_cast<int>(i) : PJMEDIA_AUD_INVALID_DEV;
        p->clock_rate = s_self->m_rate;
        p->channel_count = 1;
        p->samples_per_frame = s_self->m_spf;
        p->bits_per_sample = 16;
        return PJ_SUCCESS;
    }
    static pj_status_t CreateStream(pjmedia_aud_dev_factory*, const pjmedia_aud_param* param, pjmedia_aud_rec_cb rec,
                                    pjmedia_aud_play_cb play, void* user, pjmedia_aud_stream** out)
    {
        HandDriver& self = *s_self;
        ++self.m_createCalls;
        self.m_requests.push_back(*param);
        // The request is recorded before the refusal check, so refused requests are counted and
        // listed too.
        if (self.m_refuseCapture && (param->dir & PJMEDIA_DIR_CAPTURE))
            return PJMEDIA_EAUD_SYSERR;
        static pjmedia_aud_stream_op ops = {&GetParam, &GetCap, &SetCap, &Start, &Stop, &DestroyStream};
        auto s = std::make_unique<Stream>();
        s->op = &ops;
        s->owner = &self;
        s->param = *param;
        s->rec = rec;
        s->play = play;
        s->user = user;
        *out = s.get();
        // m_streams owns the stream; the library holds only the raw pointer until destroy_stream.
        self.m_streams.push_back(std::move(s));
        return PJ_SUCCESS;
    }
    // The cast is valid only for pointers this factory handed out, each of which is a Stream.
    static Stream& S(pjmedia_aud_stream* s) { return *static_cast<Stream*>(s); }
    static pj_status_t GetParam(pjmedia_aud_stream* s, pjmedia_aud_param* p)
    {
        *p = S(s).param;
        return PJ_SUCCESS;
    }
    // Get and set answer whatever m_capStatus holds at call time, for any capability and without
    // touching the value.
    static pj_status_t GetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap, void*) { return S(s).owner->m_capStatus; }
    static pj_status_t SetCap(pjmedia_aud_stream* s, pjmedia_aud_dev_cap, const void*) { return S(s).owner->m_capStatus; }
    static pj_status_t Start(pjmedia_aud_stream* s)
    {
        S(s).started = true;
        return PJ_SUCCESS;
    }
    static pj_status_t Stop(pjmedia_aud_stream* s)
    {
        S(s).started = false;
        return PJ_SUCCESS;
    }
    // Frees the stream by erasing its owning pointer, so the caller's pointer dangles afterwards.
    // A pointer not in the list is ignored.
    static pj_status_t DestroyStream(pjmedia_aud_stream* s)
    {
        auto& list = S(s).owner->m_streams;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == s) {
                list.erase(it);
                break;
            }
        }
        return PJ_SUCCESS;
    }

    static inline HandDriver* s_self = nullptr;
    pjmedia_aud_dev_factory m_factory{};
    unsigned m_rate;
    unsigned m_spf;
    std::vector<std::unique_ptr<Stream>> m_streams;
};

// The engine's level control as the driver reaches it: counts what it is asked.
class LevelCtrl final : public Pjsua::IAudioLevelCtrl {
public:
    // Fixed answers; only the mic level is tracked.
    std::int32_t MaxGainPercent() const override { return 100; }
    void Reserved1(std::int32_t) override {}
    void Reserved2(std::int32_t) override {}
    std::int32_t GetMicLevel() override { return m_level; }
    void SetMicLevel(std::int32_t level) override
    {
        m_level = level;
        ++m_setCalls;
    }
    void Reserved3(std::int32_t) override {}
    // Adjusts the level without counting it as a SetMicLevel call.
    void CorrectMicGain(std::int32_t delta, std::int32_t) override { m_level += delta; }

    int m_level = 0;
    int m_setCalls = 0;
};

// The driver's creation parameters with a profile of the default configuration.
struct DriverSetup {
    // Initialisation follows declaration order. The profile's callback captures this and counts
    // into m_micIssues, declared before it, and m_init is built from m_profile, also declared
    // earlier.
    DriverSetup()
        : m_log(NyLogV2::LogRoot::RootLog(), "Voxmere"),
          m_profile(PjsAudioDev::MakeProfile(PjsAudioDev::ProfileConfig{}, [this] { ++m_micIssues; })),
          m_init(m_profile)
    {
        m_init.m_log = &m_log;
        // The level control is handed over as a weak reference made by m_host. m_host is declared
        // after m_levelCtrl, so it is destroyed first.
        m_init.m_levelCtrl = m_host.Create<Pjsua::IAudioLevelCtrl*>(&m_levelCtrl);
    }

    NyLogV2::Log m_log;
    int m_micIssues = 0;
    PjsAudioDev::DrvProfile m_profile;
    LevelCtrl m_levelCtrl;
    Utils::WeakRefHost m_host;
    PjsAudioDev::DriverInit m_init;
};

}  // namespace DriverTest
