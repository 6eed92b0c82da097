// Goals: one 10 ms device cycle of the engine's media world (the captured frame put into the
// conference's master port, the played frame got from it, as the sound port does) with 1, 4 and 14
// members at 16 and 48 kHz adds at most 10 % to the same members on the library's conference
// alone, and 14 members stay under 10 % of the 10 ms budget; a stream's start from its SDP pair
// stays within 2 ms of the library's own parse, create, start and add.
//
// Members: 1 is one G.722 stream; 4 and 14 are G.722 streams, a DTMF player and a DTMF listener.
// The engine side is the media world as the controller's commands build it (streams from SDP
// pairs, the player's tones, the listener's hand-over to its detectors); the library side has the
// same streams, a player port over the same DTMF generator and a listener port that drops its
// frames, connected the same way. The streams send to a socket that only counts: both sides then
// get the same input every cycle, so the streams' voice detection sends the same packets (the
// packets_per_cycle counter), which a returned stream would not (its timing decides). The device
// thread of the engine's sound port is parked in its first capture call, so that only the
// benchmark drives the conference. The figure is the driving thread's CPU time per cycle; the
// engine's detection runs on its own thread, as on the device. BM_PairedCycle holds both worlds
// in one process and lets them take turns in blocks of cycles, so that the load of a shared
// machine weighs on both alike: its counters are the figures to compare.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <pjmedia-audiodev/vxsnd_dev.h>
#include <pjmedia-codec/audio_codecs.h>
#include <pjmedia.h>
#include <pjlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/BenchSupport.h"
#include "EngineLogFile.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyDsp/DtmfGenerator.h"
#include "VdiVoxmere/AudioBridge.h"
#include "VdiVoxmere/PjMedia.h"
#include "iCore/tests/TestThread.h"

namespace {

constexpr double kBudgetNs = 10e6;  // one device cycle every 10 ms

// Counts the datagrams it receives and, when reflecting, returns each to its sender.
class Reflector {
public:
    explicit Reflector(bool reflect = false) : m_reflect(reflect)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~Reflector()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_port; }
    std::int64_t Count() const { return m_count; }

private:
    void Run()
    {
        char buf[2048];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0) {
                if (m_reflect)
                    ::sendto(m_fd, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
                ++m_count;
            }
        }
    }

    bool m_reflect;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_count{0};
    std::thread m_thread;
};

std::string G722Sdp(int port)
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " + std::to_string(port) +
           " RTP/AVP 9\r\na=rtpmap:9 G722/8000\r\na=rtcp:" + std::to_string(port) + "\r\n";
}

int StreamCount(int members)
{
    return members >= 3 ? members - 2 : members;
}

bool WithPlayerAndListener(int members)
{
    return members >= 3;
}

std::string ManyDigits()
{
    std::string digits;
    while (digits.size() < 20000)
        digits += "1234567890*#ABCD";
    return digits;
}

// The sound port's devices: a speaker that drops what it is given and a microphone whose first
// capture call waits until released, asleep (no polling beside the measured thread).
struct ParkedDevice {
    std::atomic<bool> m_released{false};
    static void Capture(void* user, pj_int16_t* samples, unsigned count, unsigned, unsigned)
    {
        auto* self = static_cast<ParkedDevice*>(user);
        self->m_released.wait(false);
        std::fill(samples, samples + count, pj_int16_t{0});
    }
    void Release()
    {
        m_released = true;
        m_released.notify_all();
    }
};

void ConfigureParkedDevices(ParkedDevice& device)
{
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    cfg.mode = PJSUB_VXSND_VIRTUAL;
    cfg.virtual_dev_cnt = 2;
    pjsub_vxsnd_virtual_dev& spk = cfg.virtual_devs[0];
    std::snprintf(spk.id, sizeof(spk.id), "spk");
    std::snprintf(spk.name, sizeof(spk.name), "Bench Speaker");
    spk.output_count = 1;
    spk.sink = PJSUB_VXSND_SINK_DISCARD;
    spk.volume = 1.0;
    pjsub_vxsnd_virtual_dev& mic = cfg.virtual_devs[1];
    std::snprintf(mic.id, sizeof(mic.id), "mic");
    std::snprintf(mic.name, sizeof(mic.name), "Bench Microphone");
    mic.input_count = 1;
    mic.source = PJSUB_VXSND_SOURCE_CALLBACK;
    mic.source_cb = &ParkedDevice::Capture;
    mic.user_data = &device;
    mic.volume = 1.0;
    pjsub_vxsnd_configure(&cfg);
}

class LevelCtrl : public Pjsua::IAudioLevelCtrl {
public:
    std::int32_t MaxGainPercent() const override { return 75; }
    void Reserved1(std::int32_t) override {}
    void Reserved2(std::int32_t) override {}
    std::int32_t GetMicLevel() override { return -1; }
    void SetMicLevel(std::int32_t) override {}
    void Reserved3(std::int32_t) override {}
    void CorrectMicGain(std::int32_t, std::int32_t) override {}
};

// The library's devices at the benchmark's rate, without the engine's own driver and its voice
// stages: the cycle compared is the conference's (the driver is measured in bench/PjsAudioDev).
class BenchDriver : public PjsAudioDev::IDriver {
public:
    BenchDriver(const PjsAudioDev::DriverInit& init, unsigned rate) : m_info{init.m_devInputId, init.m_devOutputId, rate}
    {
    }
    PjsAudioDev::DriverInformation Info() const override { return m_info; }

private:
    PjsAudioDev::DriverInformation m_info;
};

// The engine's media world on the parked devices, on its own engine thread.
class EngineWorld {
public:
    explicit EngineWorld(unsigned rate)
    {
        ConfigureParkedDevices(m_device);
        m_thread.RunSync([&] {
            m_log = std::make_unique<NyLogV2::Log>(NyLogV2::LogRoot::RootLog(), "Voxmere");
            VdiVoxmere::MediaFactories factories;
            factories.m_driver = [rate](const PjsAudioDev::DriverInit& init) {
                return std::unique_ptr<PjsAudioDev::IDriver>(std::make_unique<BenchDriver>(init, rate));
            };
            m_media = std::make_unique<VdiVoxmere::PjMedia>(*m_log, nullptr, &m_levelCtrl, factories);
            m_media->SetSndDevice(L"", L"");
        });
    }
    ~EngineWorld()
    {
        m_device.Release();
        m_thread.RunSync([&] {
            m_media.reset();
            m_log.reset();
        });
        m_thread.Join();
        pjsub_vxsnd_configure(nullptr);
    }

    // Runs on the engine thread.
    template <class TFn>
    void Run(TFn fn)
    {
        m_thread.RunSync([&] { fn(*m_media); });
    }

    static VoxmereControl::StreamStartData Start(const std::string& name, int remotePort)
    {
        VoxmereControl::StreamStartData data;
        data.m_name = name;
        data.m_localSdp = G722Sdp(4000);
        data.m_remoteSdp = G722Sdp(remotePort);
        return data;
    }

private:
    // The start-up's initialisers before the engine thread.
    bool m_started = (BenchSupport::UseEngineLogFile("media-cycle-bench"), true);
    ParkedDevice m_device;
    LevelCtrl m_levelCtrl;
    iCoreTest::TestThread m_thread{"Voxmere"};
    std::unique_ptr<NyLogV2::Log> m_log;
    std::unique_ptr<VdiVoxmere::PjMedia> m_media;
};

// A library port: a player of the engine's DTMF generator at the engine's profile, or a listener
// that drops what it is given.
struct PlainPort {
    pjmedia_port port{};
    std::unique_ptr<NyDsp::DtmfGenerator> generator;

    PlainPort(const char* name, bool player)
    {
        pj_str_t n = pj_str(const_cast<char*>(name));
        pjmedia_port_info_init(&port.info, &n, 0x1500, 8000, 1, 16, 160);
        port.port_data.pdata = this;
        if (player) {
            generator = std::make_unique<NyDsp::DtmfGenerator>(NyDsp::DtmfGeneratorProfile{});
            generator->Add(ManyDigits());
            port.get_frame = &Get;
        } else {
            port.put_frame = &Put;
        }
    }
    static pj_status_t Get(pjmedia_port* p, pjmedia_frame* f)
    {
        auto* self = static_cast<PlainPort*>(p->port_data.pdata);
        auto* samples = static_cast<pj_int16_t*>(f->buf);
        for (unsigned i = 0; i < f->size / 2; ++i)
            samples[i] = static_cast<pj_int16_t>(self->generator->SamplesLeft() > 0 ? self->generator->NextSample() : 0);
        f->type = PJMEDIA_FRAME_TYPE_AUDIO;
        return PJ_SUCCESS;
    }
    static pj_status_t Put(pjmedia_port*, pjmedia_frame* f)
    {
        benchmark::DoNotOptimize(f->buf);
        return PJ_SUCCESS;
    }
};

// The library alone: its endpoint (one worker thread, as the engine's), the audio codecs, a
// conference of 16 slots without a device, and streams made with its own calls.
// With a shared endpoint (the engine's: the library's codec factories serve one endpoint per
// process) only the conference and the streams are its own.
class LibraryWorld {
public:
    explicit LibraryWorld(pjmedia_endpt* shared = nullptr) : m_endpt(shared), m_ownEndpt(shared == nullptr)
    {
        if (m_ownEndpt) {
            pj_init();
            pj_log_set_log_func(nullptr);
            pj_log_set_level(5);
            pj_caching_pool_init(&m_cp, &pj_pool_factory_default_policy, 0);
            pjmedia_endpt_create(&m_cp.factory, nullptr, 1, &m_endpt);
            pjmedia_codec_register_audio_codecs(m_endpt, nullptr);
        }
        m_pool = pjmedia_endpt_create_pool(m_endpt, "bench", 4096, 1024);
    }
    ~LibraryWorld()
    {
        if (m_conf != nullptr)
            pjmedia_conf_destroy(m_conf);
        pj_pool_release(m_pool);
        if (!m_ownEndpt)
            return;
        pjmedia_endpt_destroy(m_endpt);
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }

    bool CreateConf(unsigned rate)
    {
        return pjmedia_conf_create(m_pool, 16, rate, 1, rate / 100, 16, PJMEDIA_CONF_NO_DEVICE, &m_conf) ==
               PJ_SUCCESS;
    }
    pjmedia_conf* Conf() const { return m_conf; }

    // One stream as the engine makes it, with the library's calls only.
    struct Stream {
        pj_pool_t* pool = nullptr;
        pjmedia_transport* transport = nullptr;
        pjmedia_stream* stream = nullptr;
        unsigned slot = 0;
    };
    bool StartStream(const std::string& localSdp, const std::string& remoteSdp, Stream& s)
    {
        s.pool = pjmedia_endpt_create_pool(m_endpt, "stream", 4096, 1024);
        pj_pool_t* siPool = pjmedia_endpt_create_pool(m_endpt, "si", 4096, 1024);
        pjmedia_sdp_session* local = nullptr;
        pjmedia_sdp_session* remote = nullptr;
        pjmedia_stream_info info{};
        std::string l = localSdp, r = remoteSdp;
        bool ok = pjmedia_sdp_parse(siPool, l.data(), l.size(), &local) == PJ_SUCCESS &&
                  pjmedia_sdp_parse(siPool, r.data(), r.size(), &remote) == PJ_SUCCESS &&
                  pjmedia_stream_info_from_sdp(&info, siPool, m_endpt, local, remote, 0) == PJ_SUCCESS;
        for (int port = 8100; ok && port < 8300; port += 2) {
            if (pjmedia_transport_udp_create3(m_endpt, pj_AF_INET(), "udp", nullptr, port, 0, &s.transport) ==
                PJ_SUCCESS)
                break;
            s.transport = nullptr;
        }
        ok = ok && s.transport != nullptr &&
             pjmedia_stream_create(m_endpt, s.pool, &info, s.transport, nullptr, &s.stream) == PJ_SUCCESS &&
             pjmedia_stream_start(s.stream) == PJ_SUCCESS;
        pjmedia_port* port = nullptr;
        ok = ok && pjmedia_stream_get_port(s.stream, &port) == PJ_SUCCESS &&
             pjmedia_conf_add_port(m_conf, m_pool, port, nullptr, &s.slot) == PJ_SUCCESS;
        pj_pool_release(siPool);
        if (ok)
            ConnectAsStream(s.slot);
        return ok;
    }
    void StopStream(Stream& s)
    {
        if (s.slot != 0)
            pjmedia_conf_remove_port(m_conf, s.slot);
        Forget(s.slot);
        if (s.stream != nullptr)
            pjmedia_stream_destroy(s.stream);
        if (s.transport != nullptr)
            pjmedia_transport_close(s.transport);
        pj_pool_release(s.pool);
        s = Stream{};
    }

    // What the engine's rules give: a stream talks both ways with the card and every member that
    // talks to ports; the player sends to the card and the members that hear ports; the listener
    // hears the members that send to ports.
    void ConnectAsStream(unsigned slot)
    {
        pjmedia_conf_connect_port(m_conf, slot, 0, 0);
        pjmedia_conf_connect_port(m_conf, 0, slot, 0);
        for (unsigned other : m_streams) {
            pjmedia_conf_connect_port(m_conf, slot, other, 0);
            pjmedia_conf_connect_port(m_conf, other, slot, 0);
        }
        for (unsigned player : m_players)
            pjmedia_conf_connect_port(m_conf, player, slot, 0);
        for (unsigned listener : m_listeners)
            pjmedia_conf_connect_port(m_conf, slot, listener, 0);
        m_streams.push_back(slot);
    }
    void AddPlayer(pjmedia_port& port)
    {
        unsigned slot = 0;
        pjmedia_conf_add_port(m_conf, m_pool, &port, nullptr, &slot);
        pjmedia_conf_connect_port(m_conf, slot, 0, 0);
        for (unsigned other : m_streams)
            pjmedia_conf_connect_port(m_conf, slot, other, 0);
        for (unsigned listener : m_listeners)
            pjmedia_conf_connect_port(m_conf, slot, listener, 0);
        m_players.push_back(slot);
    }
    void AddListener(pjmedia_port& port)
    {
        unsigned slot = 0;
        pjmedia_conf_add_port(m_conf, m_pool, &port, nullptr, &slot);
        for (unsigned other : m_streams)
            pjmedia_conf_connect_port(m_conf, other, slot, 0);
        for (unsigned player : m_players)
            pjmedia_conf_connect_port(m_conf, player, slot, 0);
        m_listeners.push_back(slot);
    }
    void RemoveAll()
    {
        for (std::vector<unsigned>* members : {&m_players, &m_listeners}) {
            for (unsigned slot : *members)
                pjmedia_conf_remove_port(m_conf, slot);
            members->clear();
        }
    }

private:
    void Forget(unsigned slot)
    {
        for (auto i = m_streams.begin(); i != m_streams.end(); ++i) {
            if (*i == slot) {
                m_streams.erase(i);
                return;
            }
        }
    }

    pj_caching_pool m_cp{};
    pjmedia_endpt* m_endpt;
    bool m_ownEndpt;
    pj_pool_t* m_pool = nullptr;
    pjmedia_conf* m_conf = nullptr;
    std::vector<unsigned> m_streams, m_players, m_listeners;
};

// What the sound port does every 10 ms: the captured frame in, the played frame out.
class DeviceCycle {
public:
    DeviceCycle(pjmedia_port* master, unsigned rate)
        : m_master(master), m_spf(rate / 100), m_mic(m_spf), m_pause(m_spf, 0), m_out(m_spf)
    {
        for (unsigned i = 0; i < m_spf; ++i)
            m_mic[i] = static_cast<pj_int16_t>(std::lround(3000 * std::sin(2 * M_PI * 1000 * i / rate)));
    }

    void Run()
    {
        // Talk spurts of 300 ms and pauses of 200 ms: a steady tone would count as silence for the
        // streams' voice detection after a while, and the work would then depend on when.
        pjmedia_frame cap{};
        cap.type = PJMEDIA_FRAME_TYPE_AUDIO;
        cap.buf = m_cycle++ % 50 < 30 ? m_mic.data() : m_pause.data();
        cap.size = m_spf * 2;
        cap.timestamp.u64 = m_ts;
        pjmedia_port_put_frame(m_master, &cap);
        pjmedia_frame play{};
        play.buf = m_out.data();
        play.size = m_spf * 2;
        play.timestamp.u64 = m_ts;
        pjmedia_port_get_frame(m_master, &play);
        benchmark::DoNotOptimize(m_out.data());
        m_ts += m_spf;
    }

private:
    pjmedia_port* m_master;
    unsigned m_spf;
    std::vector<pj_int16_t> m_mic, m_pause, m_out;
    pj_uint64_t m_ts = 0;
    unsigned m_cycle = 0;
};

void DriveCycles(benchmark::State& state, pjmedia_port* master, unsigned rate, const Reflector& reflector)
{
    DeviceCycle cycle(master, rate);
    const std::int64_t reflectedBefore = reflector.Count();
    for (auto _ : state)
        cycle.Run();
    state.counters["budget_10ms_ns"] = kBudgetNs;
    state.counters["packets_per_cycle"] =
        static_cast<double>(reflector.Count() - reflectedBefore) / static_cast<double>(state.iterations());
}

// The engine's members, made by its own calls; Master() is null when they did not all start.
class EngineSide {
public:
    EngineSide(int members, unsigned rate) : m_world(rate)
    {
        std::size_t count = 0;
        m_world.Run([&](VdiVoxmere::PjMedia& media) {
            for (int i = 0; i < StreamCount(members); ++i)
                media.StartStream(EngineWorld::Start(fmt::format("s{}", i), m_reflector.Port()));
            if (WithPlayerAndListener(members)) {
                VoxmereControl::DtmfPlayer player;
                player.m_name = "player";
                player.m_dtmf = ManyDigits();
                media.CreateDtmfPlayer(player);
                VoxmereControl::DtmfDetector listener;
                listener.m_name = "listener";
                listener.m_start = true;
                media.SetDtmfDetector(listener);
            }
            count = media.StreamNames().size();
            if (media.Bridge() != nullptr)
                m_master = pjmedia_conf_get_master_port(media.Bridge()->Conf());
        });
        if (count != static_cast<std::size_t>(members))
            m_master = nullptr;
    }

    pjmedia_port* Master() const { return m_master; }
    const Reflector& Sink() const { return m_reflector; }
    pjmedia_endpt* Endpoint()
    {
        pjmedia_endpt* endpt = nullptr;
        m_world.Run([&](VdiVoxmere::PjMedia& media) { endpt = media.Endpoint(); });
        return endpt;
    }

private:
    Reflector m_reflector;
    EngineWorld m_world;
    pjmedia_port* m_master = nullptr;
};

// The same members on the library's conference alone; Master() is null when they did not all
// start.
class LibrarySide {
public:
    LibrarySide(int members, unsigned rate, pjmedia_endpt* sharedEndpt = nullptr)
        : m_world(sharedEndpt),
          m_streams(static_cast<std::size_t>(StreamCount(members))),
          m_player("player", true),
          m_listener("listener", false)
    {
        if (!m_world.CreateConf(rate))
            return;
        bool ok = true;
        for (LibraryWorld::Stream& s : m_streams)
            ok = ok && m_world.StartStream(G722Sdp(4000), G722Sdp(m_reflector.Port()), s);
        if (WithPlayerAndListener(members)) {
            m_world.AddPlayer(m_player.port);
            m_world.AddListener(m_listener.port);
        }
        if (ok)
            m_master = pjmedia_conf_get_master_port(m_world.Conf());
    }
    ~LibrarySide()
    {
        if (m_world.Conf() == nullptr)
            return;
        m_world.RemoveAll();
        for (LibraryWorld::Stream& s : m_streams)
            m_world.StopStream(s);
    }

    pjmedia_port* Master() const { return m_master; }
    const Reflector& Sink() const { return m_reflector; }

private:
    Reflector m_reflector;
    LibraryWorld m_world;
    std::vector<LibraryWorld::Stream> m_streams;
    PlainPort m_player, m_listener;
    pjmedia_port* m_master = nullptr;
};

// Args: members, clock rate.
void BM_EngineCycle(benchmark::State& state)
{
    const unsigned rate = static_cast<unsigned>(state.range(1));
    EngineSide engine(static_cast<int>(state.range(0)), rate);
    if (engine.Master() == nullptr) {
        state.SkipWithError("the members did not all start");
        return;
    }
    // The device thread stays parked: only this thread drives the conference.
    DriveCycles(state, engine.Master(), rate, engine.Sink());
}

void BM_LibraryCycle(benchmark::State& state)
{
    const unsigned rate = static_cast<unsigned>(state.range(1));
    LibrarySide library(static_cast<int>(state.range(0)), rate);
    if (library.Master() == nullptr) {
        state.SkipWithError("the members did not all start");
        return;
    }
    DriveCycles(state, library.Master(), rate, library.Sink());
}

double ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Both worlds in one process, on the engine's endpoint, taking turns in blocks of 25 cycles (each
// goes first every other time).
void BM_PairedCycle(benchmark::State& state)
{
    constexpr int kBlock = 25;
    const int members = static_cast<int>(state.range(0));
    const unsigned rate = static_cast<unsigned>(state.range(1));
    EngineSide engine(members, rate);
    LibrarySide library(members, rate, engine.Endpoint());
    if (library.Master() == nullptr || engine.Master() == nullptr) {
        state.SkipWithError(library.Master() == nullptr ? "the library's members did not all start"
                                                        : "the engine's members did not all start");
        return;
    }
    DeviceCycle engineCycle(engine.Master(), rate), libraryCycle(library.Master(), rate);
    const auto timeBlock = [](DeviceCycle& cycle) {
        const double start = ThreadCpuNs();
        for (int i = 0; i < kBlock; ++i)
            cycle.Run();
        return ThreadCpuNs() - start;
    };
    const std::int64_t enginePacketsBefore = engine.Sink().Count();
    const std::int64_t libraryPacketsBefore = library.Sink().Count();
    double engineNs = 0, libraryNs = 0;
    bool engineFirst = true;
    for (auto _ : state) {
        if (engineFirst) {
            engineNs += timeBlock(engineCycle);
            libraryNs += timeBlock(libraryCycle);
        } else {
            libraryNs += timeBlock(libraryCycle);
            engineNs += timeBlock(engineCycle);
        }
        engineFirst = !engineFirst;
    }
    const double cycles = static_cast<double>(state.iterations()) * kBlock;
    state.counters["engine_us"] = engineNs / cycles / 1e3;
    state.counters["library_us"] = libraryNs / cycles / 1e3;
    state.counters["engine_adds_pct"] = 100.0 * (engineNs - libraryNs) / libraryNs;
    state.counters["budget_pct"] = 100.0 * engineNs / cycles / kBudgetNs;
    state.counters["engine_packets_per_cycle"] =
        static_cast<double>(engine.Sink().Count() - enginePacketsBefore) / cycles;
    state.counters["library_packets_per_cycle"] =
        static_cast<double>(library.Sink().Count() - libraryPacketsBefore) / cycles;
}

void CycleArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"members", "clock"});
    for (int clock : {16000, 48000}) {
        for (int members : {1, 4, 14})
            b->Args({members, clock});
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_LibraryCycle)->Apply(CycleArgs);
BENCHMARK(BM_EngineCycle)->Apply(CycleArgs);
BENCHMARK(BM_PairedCycle)->Apply(CycleArgs);

// A stream's start beside a stream that stays; its stop is not timed.
void BM_EngineStreamStart(benchmark::State& state)
{
    Reflector reflector;
    EngineWorld world(16000);
    world.Run([&](VdiVoxmere::PjMedia& media) {
        media.StartStream(EngineWorld::Start("stays", reflector.Port()));
        const VoxmereControl::StreamStartData data = EngineWorld::Start("started", reflector.Port());
        for (auto _ : state) {
            media.StartStream(data);
            state.PauseTiming();
            if (media.StreamNames().size() != 2)
                state.SkipWithError("the stream did not start");
            media.RemoveStream("started", false);
            state.ResumeTiming();
        }
    });
}

void BM_LibraryStreamStart(benchmark::State& state)
{
    Reflector reflector;
    LibraryWorld world;
    if (!world.CreateConf(16000)) {
        state.SkipWithError("no conference");
        return;
    }
    LibraryWorld::Stream stays, started;
    world.StartStream(G722Sdp(4000), G722Sdp(reflector.Port()), stays);
    for (auto _ : state) {
        if (!world.StartStream(G722Sdp(4000), G722Sdp(reflector.Port()), started))
            state.SkipWithError("the stream did not start");
        state.PauseTiming();
        world.StopStream(started);
        state.ResumeTiming();
    }
    world.StopStream(stays);
}

BENCHMARK(BM_LibraryStreamStart)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineStreamStart)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
