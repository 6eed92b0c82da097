// Two media-library streams on 127.0.0.1 with the Opus factory made the engine's way, and a
// seeded relay between them that drops 10 % of the packets, never two in a row. The receiving
// stream's frames for the dropped packets are compared with a loss-free decode of every packet
// the relay saw.
#include "NyLogV2/LogRoot.h"
#include "PjOpus/Codec.h"
#include "PjOpus/IOpusCodec.h"
#include "PlainConcealment.h"
#include "SpeechSignal.h"
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <opus/opus.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

using namespace StreamTest;

namespace {

// Forwards what arrives at `in` to `toPort` from `out`, dropping a seeded 10 % (never two in a
// row, none of the first `clean`); keeps every packet it saw, in order, and which it dropped.
class LossyRelay {
public:
    LossyRelay(const UdpSocket& in, const UdpSocket& out, std::uint16_t toPort, unsigned clean)
        : m_thread([this, &in, &out, toPort, clean] {
              std::mt19937 rng(20260);
              std::uniform_int_distribution<int> pct(0, 99);
              bool lastDropped = false;
              while (!m_stop) {
                  auto pkt = in.Receive(5);
                  if (!pkt)
                      continue;
                  const bool drop = m_count >= clean && !lastDropped && pct(rng) < 10;
                  lastDropped = drop;
                  {
                      std::lock_guard<std::mutex> lock(m_mutex);
                      m_packets.push_back(*pkt);
                      m_dropped.push_back(drop);
                  }
                  if (!drop) {
                      out.SendTo(toPort, *pkt);
                      ++m_forwarded;
                  }
                  ++m_count;
              }
          })
    {
    }
    ~LossyRelay()
    {
        m_stop = true;
        m_thread.join();
    }
    unsigned Count() const { return m_count; }
    unsigned Forwarded() const { return m_forwarded; }
    std::vector<std::vector<std::uint8_t>> Packets()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_packets;
    }
    std::vector<bool> Dropped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dropped;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_count{0};
    std::atomic<unsigned> m_forwarded{0};
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_packets;
    std::vector<bool> m_dropped;
    std::thread m_thread;
};

struct LossCase {
    const char* m_label;
    CodecSdp m_sdp;
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.m_label; }

struct Figures {
    double m_snrDb = 0;
    double m_libopusSnrDb = 0;  // libopus alone, the next packet's FEC for each dropped one
    unsigned m_dropped = 0;
    unsigned m_arrived = 0;  // arrived frames with three arrived before them
    unsigned m_held = 0;     // of those, the ones that play as the loss-free decode at the lag
    unsigned m_rebuilt = 0;  // dropped frames that libopus alone rebuilds from the next packet
    PjOpus::Codec::Stats m_stats;
};

double SnrDb(double sig, double noise)
{
    return 10 * std::log10(std::max(sig, 1.0) / std::max(noise, 1.0));
}

double FrameSnrDb(const Samples& out, std::size_t at, const Samples& ref, std::size_t refAt, unsigned spf)
{
    double sig = 0, noise = 0;
    for (unsigned i = 0; i < spf; ++i) {
        const double r = ref[refAt + i];
        sig += r * r;
        noise += (r - out[at + i]) * (r - out[at + i]);
    }
    return noise == 0 ? 200 : SnrDb(sig, noise);
}

class OpusStreamLoss : public StreamFixture, public ::testing::WithParamInterface<LossCase> {
protected:
    void SetUp() override
    {
        // As the engine does: the factory first, then the codec registration.
        m_opus = PjOpus::IOpusCodec::Create({NyLogV2::LogRoot::RootLog(), nullptr, {}});
        StreamFixture::SetUp();
    }
    void TearDown() override
    {
        StreamFixture::TearDown();
        m_opus.reset();
    }

    // Speech-like audio from stream a through the relay to stream b, in step: one frame in,
    // its packet through the relay, one frame out. Both SDPs carry "useinbandfec=1" or neither.
    Figures Run(bool fec)
    {
        const CodecSdp& codec = GetParam().m_sdp;
        const std::string fmtp = fec ? "a=fmtp:" + std::to_string(codec.pt) + " useinbandfec=1\r\n" : "";
        StreamEnd* a = NewEnd();
        StreamEnd* b = NewEnd();
        UdpSocket relayA, relayB;  // a sends to relayA; b's remote is relayB, which forwards to b
        EXPECT_TRUE(relayA.Ok() && relayB.Ok());
        EXPECT_EQ(MakeStream(a, relayA.Port(), codec, {}, fmtp, fmtp), PJ_SUCCESS);
        EXPECT_EQ(MakeStream(b, relayB.Port(), codec, {}, fmtp, fmtp), PJ_SUCCESS);
        const unsigned clean = 25;
        LossyRelay relay(relayA, relayB, b->port, clean);
        EXPECT_EQ(pjmedia_stream_start(a->stream), PJ_SUCCESS);
        EXPECT_EQ(pjmedia_stream_start(b->stream), PJ_SUCCESS);
        pjmedia_port* portA = a->Port();
        pjmedia_port* portB = b->Port();
        const unsigned rate = codec.clock, spf = PJMEDIA_PIA_SPF(&portA->info);

        const unsigned frames = 500;
        const Samples speech = CoreTest::SpeechLike(rate, spf * frames, 12000, 4, 30);
        Samples out;
        std::vector<std::int16_t> buf(spf);
        for (unsigned i = 0; i < frames; ++i) {
            pjmedia_frame f = Frame(const_cast<std::int16_t*>(speech.data()) + i * spf, spf * 2, i * spf);
            EXPECT_EQ(pjmedia_port_put_frame(portA, &f), PJ_SUCCESS);
            // The relay has seen the packet and b has taken what it forwarded.
            EXPECT_TRUE(WaitUntil([&] { return relay.Count() > i; }, 5000)) << i;
            EXPECT_TRUE(WaitUntil([&] { return RxPackets(b->stream) >= relay.Forwarded(); }, 5000)) << i;
            pjmedia_frame got = Frame(buf.data(), spf * 2);
            EXPECT_EQ(pjmedia_port_get_frame(portB, &got), PJ_SUCCESS);
            if (got.type == PJMEDIA_FRAME_TYPE_AUDIO && got.size == spf * 2)
                out.insert(out.end(), buf.begin(), buf.end());
            else
                out.insert(out.end(), spf, 0);
        }
        Figures fig;
        fig.m_stats = static_cast<PjOpus::Codec*>(b->stream->codec->codec_data)->GetStats();
        const std::vector<std::vector<std::uint8_t>> packets = relay.Packets();
        const std::vector<bool> dropped = relay.Dropped();
        EXPECT_EQ(packets.size(), frames);
        Measure(packets, dropped, out, spf, clean, fig);
        return fig;
    }

    // Loss-free decode of every packet; the output is found at a fixed lag from the clean start,
    // and each dropped frame beside its predecessor, which decodes as the reference did.
    static void Measure(const std::vector<std::vector<std::uint8_t>>& packets, const std::vector<bool>& dropped,
                        const Samples& out, unsigned spf, unsigned clean, Figures& fig)
    {
        const unsigned rate = spf * 50;
        int err = 0;
        OpusDecoder* refDec = opus_decoder_create(static_cast<int>(rate), 1, &err);
        OpusDecoder* alone = opus_decoder_create(static_cast<int>(rate), 1, &err);
        Samples ref(packets.size() * spf);
        std::vector<bool> rebuilt(packets.size(), false);
        double sig = 0, noise = 0, aloneNoise = 0;
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const std::uint8_t* p = packets[k].data() + 12;
            const auto n = static_cast<opus_int32>(packets[k].size() - 12);
            EXPECT_EQ(opus_decode(refDec, p, n, ref.data() + k * spf, static_cast<int>(spf), 0), static_cast<int>(spf));
            std::vector<opus_int16> a(spf);
            const bool fec = dropped[k] && k + 1 < packets.size();
            const std::uint8_t* q = fec ? packets[k + 1].data() + 12 : p;
            const auto m = static_cast<opus_int32>((fec ? packets[k + 1].size() : packets[k].size()) - 12);
            // What libopus conceals instead, on a copy of its state: the frame is rebuilt where the
            // FEC decode gives something else.
            const std::vector<opus_int16> concealed = PjOpusTest::PlainConcealment(alone, spf);
            EXPECT_EQ(opus_decode(alone, dropped[k] && !fec ? nullptr : q, m, a.data(), static_cast<int>(spf), fec ? 1 : 0),
                      static_cast<int>(spf));
            rebuilt[k] = fec && a != concealed;
            if (dropped[k]) {
                for (unsigned i = 0; i < spf; ++i) {
                    const double r = ref[k * spf + i];
                    sig += r * r;
                    aloneNoise += (r - a[i]) * (r - a[i]);
                }
            }
        }
        opus_decoder_destroy(alone);
        opus_decoder_destroy(refDec);
        fig.m_libopusSnrDb = SnrDb(sig, aloneNoise);

        // In step the output trails the packets by a fixed number of frames: found on the clean
        // start, where the output is the loss-free decode bit for bit.
        const std::size_t outFrames = out.size() / spf;
        unsigned lag = 0, best = 0;
        for (unsigned l = 0; l < 10; ++l) {
            unsigned same = 0;
            for (unsigned k = 5; k < clean && k + l < outFrames; ++k)
                same += FrameSnrDb(out, (k + l) * spf, ref, k * spf, spf) >= 100 ? 1 : 0;
            if (same > best) {
                best = same;
                lag = l;
            }
        }
        EXPECT_GE(best, 10u) << "no lag at which the output is the loss-free decode";
        // Frames that arrived with three arrived frames before them play close to the loss-free
        // decode at the lag (bit for bit unless a loss shortly before left the decoder elsewhere):
        // the lag held through the run.
        auto energy = [&](std::size_t k, double& s, double& e) {
            for (unsigned i = 0; i < spf; ++i) {
                const double r = ref[k * spf + i];
                const double o = out[(k + lag) * spf + i];
                s += r * r;
                e += (r - o) * (r - o);
            }
        };
        sig = 0;
        for (std::size_t k = clean; k + lag < outFrames && k < packets.size(); ++k) {
            if (dropped[k]) {
                ++fig.m_dropped;
                fig.m_rebuilt += rebuilt[k] ? 1 : 0;
                energy(k, sig, noise);
            } else if (!dropped[k - 1] && !dropped[k - 2] && !dropped[k - 3]) {
                double s = 0, e = 0;
                energy(k, s, e);
                ++fig.m_arrived;
                fig.m_held += SnrDb(s, e) >= 15 ? 1 : 0;
            }
        }
        fig.m_snrDb = SnrDb(sig, noise);
    }

    std::unique_ptr<PjOpus::IOpusCodec> m_opus;
};

// With the peer's "useinbandfec=1" the dropped frames come back from the next packet's
// redundancy, as well as libopus alone brings them back; without it they are concealed.
TEST_P(OpusStreamLoss, FecOfThePeerRebuildsSingleLosses)
{
    const Figures fec = Run(true);
    const Figures plc = Run(false);
    std::printf("[ figure ] %s, 10 %% single losses between two streams, pooled SNR of the lost frames against the "
                "loss-free decode: FEC %.1f dB (libopus alone %.1f dB), concealment %.1f dB (libopus alone %.1f dB); "
                "FEC ok %u of %u dropped (libopus alone rebuilds %u); at the lag %u of %u arrived frames\n",
                GetParam().m_label, fec.m_snrDb, fec.m_libopusSnrDb, plc.m_snrDb, plc.m_libopusSnrDb,
                fec.m_stats.m_fecOk, fec.m_dropped, fec.m_rebuilt, fec.m_held, fec.m_arrived);
    EXPECT_GE(fec.m_dropped, 30u);
    // Quiet frames and the decoder's settling after a loss keep some below 15 dB.
    EXPECT_GE(fec.m_held * 4, fec.m_arrived * 3);
    EXPECT_GE(plc.m_held * 4, plc.m_arrived * 3);
    EXPECT_GE(fec.m_snrDb, 8.0);
    EXPECT_GE(fec.m_snrDb, fec.m_libopusSnrDb - 0.5);
    EXPECT_LT(plc.m_snrDb, 3.0);
    EXPECT_GE(fec.m_rebuilt * 10, fec.m_dropped * 7);
    EXPECT_EQ(fec.m_stats.m_fecOk, fec.m_rebuilt);
    // Without the peer's "useinbandfec" every recovery is concealment.
    EXPECT_EQ(plc.m_stats.m_fec, 0u);
    EXPECT_GE(plc.m_stats.m_plc, plc.m_dropped);
}

INSTANTIATE_TEST_SUITE_P(PayloadTypes, OpusStreamLoss,
                         ::testing::Values(LossCase{"Pt104", {"opus", 104, "opus/16000", 16000, 1}},
                                           LossCase{"Pt105", {"opus", 105, "opus/48000", 48000, 1}}),
                         [](const auto& info) { return std::string(info.param.m_label); });

}  // namespace
