// A stream facing an independent peer program (GStreamer, ffmpeg, or a GStreamer script in
// Python) on 127.0.0.1: starting the peer, real-time sending, and tone checks on what arrives.
#pragma once

#include "InteropEnv.h"
#include "StreamRxEnv.h"
#include "StreamTestAudio.h"

#include <chrono>
#include <sstream>

namespace StreamTest {

// The system's Python with GStreamer's introspection data, or empty.
inline std::string GstPython()
{
    for (const char *candidate : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
        if (::access(candidate, X_OK) != 0)
            continue;
        std::string cmd = std::string(candidate) +
                          " -c \"import gi; gi.require_version('Gst', '1.0')\" >/dev/null 2>&1";
        if (std::system(cmd.c_str()) == 0)
            return candidate;
    }
    return {};
}

// The GStreamer helper script next to this file. (Its folder comes from the build: __FILE__ may be
// relative to the build folder, where ctest does not run the tests.)
inline std::string GstPeerScript()
{
    return (std::filesystem::path(PJSUB_TESTS_DIR) / "gst_peer.py").string();
}

// Base: StreamRxFixture or a fixture made from it.
template <class Base>
class InteropPeerBase : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(m_dir.Ok());
    }

    // Starts argv[0] (a full path) with the rest as arguments.
    bool StartPeer(const std::vector<std::string>& argv)
    {
        return m_peerProcess.Start(argv, m_dir.File("peer.log"));
    }

    bool StartGst(const std::string& gst, const std::string& pipeline)
    {
        return StartPeer(GstLaunchArgs(gst, pipeline));
    }

    // Puts `seconds` of a 1 kHz tone at -10 dBFS into the stream in real time.
    void SendTone(double seconds, double freq = 1000)
    {
        const unsigned rate = PJMEDIA_PIA_SRATE(&this->Port()->info);
        const unsigned spf = PJMEDIA_PIA_SPF(&this->Port()->info);
        const unsigned frames = static_cast<unsigned>(seconds * rate / spf);
        Samples tone = Tone(freq, rate, -10, std::size_t{spf} * frames);
        const auto ptime = std::chrono::microseconds(1000000ull * spf / rate);
        auto next = std::chrono::steady_clock::now();
        for (unsigned i = 0; i < frames; ++i) {
            pjmedia_frame f = Frame(tone.data() + std::size_t{i} * spf, spf * 2, std::uint64_t{i} * spf);
            ASSERT_EQ(pjmedia_port_put_frame(this->Port(), &f), PJ_SUCCESS);
            next += ptime;
            std::this_thread::sleep_until(next);
        }
    }

    // Plays port frames whenever a whole one is buffered, until `samples` were played or
    // `timeoutMs` passed since the first frame came (which the peer's start may delay).
    Samples Collect(std::size_t samples, int timeoutMs)
    {
        const unsigned framesPerGet = this->Stream()->codec_param.setting.frm_per_pkt;
        Samples out;
        if (!WaitUntil([&] { return JbSize(this->Stream()) >= framesPerGet; }, kPeerStartMs))
            return out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < samples && std::chrono::steady_clock::now() < deadline) {
            if (JbSize(this->Stream()) < framesPerGet) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            std::vector<std::int16_t> frame = this->Get();
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }

    // Tone at freq over `all` after its first `skip` samples, level near -13 dBFS RMS, no gap.
    static void ExpectTone(const Samples& all, unsigned rate, std::size_t skip, double freq, double levelTolDb,
                           double minShare = 0.9, double minSeconds = 1.0)
    {
        ASSERT_GT(all.size(), skip + static_cast<std::size_t>(minSeconds * rate)) << "too little audio";
        Samples s(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
        EXPECT_NEAR(ZeroCrossingHz(s, rate), freq, freq * 0.01);
        EXPECT_GT(ToneShare(s, freq, rate), minShare);
        EXPECT_NEAR(RmsDb(s), -13.01, levelTolDb);
        EXPECT_EQ(LongestQuietRun(s, rate / 100, -40), 0u);
    }

    TempDir m_dir;
    PeerProcess m_peerProcess;
};

using InteropPeerFixture = InteropPeerBase<StreamRxFixture>;

} // namespace StreamTest
