/*
 * The fixture sends the engine's media to virtual devices through environment variables, and
 * writes the debug and config files before each test. StartConnected starts the engine with the
 * test's process id and the controller's address, accepts its connection and reads the first three
 * packets the engine sends. The tests then send control structures through the controller. They
 * watch the results as RTP packets in a UdpCollector, lines in the sandbox logs, events read back
 * by the controller, and the speaker WAV. Finish closes the connection, which ends the engine and
 * completes that file, so the speaker file is read only after Finish.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Controller.h"
#include "ProgramSandbox.h"
#include "ProtoTestSupport.h"
#include "RtpPeers.h"
#include "TestWave.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"

// RTP streams, players and the commands around them, end to end: the engine program on the media
// library's virtual devices (the microphone a 1000 Hz sine at -10 dBFS peak, the speaker a WAV
// file), driven by a controller in the test, with raw UDP, GStreamer and ffmpeg as peers.
namespace {

namespace fs = std::filesystem;
using namespace VoxmereControl;
using namespace VoxmereTest;
using VoxmereControlTest::Controller;

// Must match the frequency in the fixture's capture setting, since LastPcmuTone and the checks
// measure the microphone at this frequency.
constexpr double kMicHz = 1000;

// Payload 0 is PCMU and payload 101 carries telephone events 0 to 15. A ptime of 20 at 8000 Hz
// makes 160 samples per packet, one byte each in μ-law.
std::vector<std::string> PcmuAttributes()
{
    return {"rtpmap:0 PCMU/8000", "rtpmap:101 telephone-event/8000", "fmtp:101 0-15", "ptime:20"};
}

class StreamTest : public ::testing::Test {
protected:
    StreamTest()
    {
        ::setenv("VX_AUDIO_BACKEND", "virtual", 1);
        ::unsetenv("VX_VIRTUAL_AUDIO");
        ::setenv("PJSUB_VIRT_CAPTURE", "sine:1000:-10", 1);
        ::setenv("PJSUB_VIRT_PLAYBACK", SpeakerWav().c_str(), 1);
        m_sandbox.WriteFile("debug.mode", "");
        // The microphone's steady tone is what these tests measure: the noise suppressor of the
        // stream's voice stages would take 15 dB of it, so it is off here.
        m_sandbox.WriteFile("config.ini", "VX_DelayExit=0\nNoiseCancellation=0\n");
    }
    ~StreamTest() override
    {
        ::unsetenv("PJSUB_VIRT_CAPTURE");
        ::unsetenv("PJSUB_VIRT_PLAYBACK");
    }

    // The virtual speaker writes what the engine plays into this sandbox file, which is read back
    // after Finish.
    std::string SpeakerWav() const { return (m_sandbox.Dir() / "speaker.wav").string(); }

    void StartConnected()
    {
        m_engine = m_sandbox.Start({"VMware", std::to_string(::getpid()), m_controller.m_peer.Address()});
        ASSERT_TRUE(m_controller.m_peer.Accept(20000));
        ASSERT_TRUE(m_engine->WaitStdout("OnStateChanged, state: Connected\n"));
        // Takes the three packets the engine sends on connecting, so a later ReadPacket loop sees
        // only what follows them.
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(m_controller.ReadPacket(), nullptr);
    }

    // Ends the engine by closing the connection; the speaker file is complete afterwards.
    void Finish()
    {
        m_controller.m_peer.Close();
        ASSERT_EQ(m_engine->Wait(), 0);
    }

    void StartPcmu(const std::string& name, int remotePort)
    {
        StreamStartData start;
        start.m_name = name;
        // The tests find the stream sending from port 8100, not from the 4000 given in this local
        // SDP.
        start.m_localSdp = AudioSdp(4000, "0 101", PcmuAttributes());
        start.m_remoteSdp = AudioSdp(remotePort, "0 101", PcmuAttributes());
        m_controller.Send(start);
    }

    // An MP3 of a 440 Hz sine at -10 dBFS peak, made by ffmpeg's libmp3lame.
    std::string MakeMp3(double seconds) const
    {
        const fs::path mp3 = m_sandbox.Dir() / "sound.mp3";
        // -y overwrites sound.mp3, so each call replaces the previous file. An ffmpeg failure
        // fails the test, but whatever bytes were read, possibly none, are still returned.
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=16000:"
                             "duration=" + std::to_string(seconds) + " -af volume=-10dB -c:a libmp3lame " + mp3.string()),
                  0);
        std::ifstream in(mp3, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::size_t Count(const std::string& part) const { return m_sandbox.CountInLogs(part); }

    bool WaitLog(const std::string& part, int timeoutMs = 20000) const
    {
        return ProtoTest::WaitUntil([&] { return m_sandbox.Logs().find(part) != std::string::npos; }, timeoutMs);
    }

    // The microphone's tone in the last packets of PCMU that arrived, in dBFS.
    static double LastPcmuTone(const UdpCollector& peer, std::size_t packets = 25)
    {
        // Only payload type 0 counts, so telephone events in the same collector are skipped.
        std::vector<RtpPacket> all;
        for (const RtpPacket& p : peer.Packets())
            if (p.PayloadType() == 0)
                all.push_back(p);
        std::vector<short> samples;
        // By default starts 25 packets from the end, which is 25 × 160 = 4000 samples or half a
        // second. With fewer packets than that, all of them are taken.
        for (std::size_t i = all.size() > packets ? all.size() - packets : 0; i < all.size(); ++i) {
            const std::vector<short> s = DecodePcmu(all[i].Payload());
            samples.insert(samples.end(), s.begin(), s.end());
        }
        return ToneDbfs(samples, 8000, kMicHz);
    }

    ProtoTest::LogCapture m_capture;
    ProgramSandbox m_sandbox;
    Controller m_controller;
    // Declared last, so it is destroyed first, before the controller and the sandbox.
    std::unique_ptr<Child> m_engine;
};

TEST_F(StreamTest, PcmuCarriesTheMicrophoneFrom8100AndPlaysAGStreamerSenderOnTheSpeaker)
{
    UdpCollector peer;
    StartConnected();
    StartPcmu("call-1", peer.Port());
    // Waits up to 10 s for 60 PCMU packets, which is 1.2 s of audio at 20 ms each. Each packet
    // holds 160 bytes, one 20 ms μ-law frame at 8000 Hz.
    ASSERT_TRUE(peer.WaitFor(0, 60, 10000));
    const std::vector<RtpPacket> packets = peer.Packets();
    EXPECT_EQ(packets.back().m_srcPort, 8100);
    EXPECT_EQ(packets.back().Payload().size(), 160u);
    const double tone = LastPcmuTone(peer);
    std::printf("microphone tone in the RTP stream: %.1f dBFS peak (sent -10)\n", tone);
    EXPECT_NEAR(tone, -10, 1.5);

    // A sender that GStreamer packs into 20 ms packets of 700 Hz at -10 dBFS peak.
    const int sent = RunCommand("timeout 20 gst-launch-1.0 -q audiotestsrc is-live=true freq=700 volume=0.316 "
                         "samplesperbuffer=160 num-buffers=150 ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! "
                         "rtppcmupay min-ptime=20000000 max-ptime=20000000 ! udpsink host=127.0.0.1 port=8100");
    // volume 0.316 gives 20·log10(0.316) ≈ -10 dB. 150 buffers of 160 samples make 24000 samples,
    // three seconds at 8000 Hz, sent to the stream's port 8100.
    ASSERT_EQ(sent, 0);

    // The next stream takes the next even port.
    StartPcmu("call-2", peer.Port());
    ASSERT_TRUE(WaitLog("AddStream 'call-2'"));
    // call-1 holds ports 8100 and 8101, so call-2 logs 8102 with its RTCP port.
    EXPECT_NE(m_sandbox.Logs().find(":8102, RTCP "), std::string::npos);

    StreamStopData stop;
    stop.m_name = "call-1";
    m_controller.Send(stop);
    ASSERT_TRUE(WaitLog("RemoveStream 'call-1'"));
    // Removing call-1 frees its RTP port 8100 and its RTCP port 8101 within 5 s.
    EXPECT_TRUE(ProtoTest::WaitUntil([] { return UdpPortFree(8100) && UdpPortFree(8101); }, 5000));
    stop.m_name = "call-2";
    const auto stopped = std::chrono::steady_clock::now();
    m_controller.Send(stop);
    ASSERT_TRUE(WaitLog("going to kill bridge"));
    // Stopping the last stream ends the bridge no sooner than 2.9 s later, while the engine itself
    // keeps running.
    EXPECT_GE(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(2900));
    EXPECT_TRUE(m_engine->Running());
    Finish();

    const WavData speaker = ReadWav(SpeakerWav());
    ASSERT_GT(speaker.m_rate, 0);
    const double heard = ToneDbfs(speaker.m_samples, speaker.m_rate, 700);
    std::printf("peer's 700 Hz on the speaker over the whole file: %.1f dBFS peak\n", heard);
    // Three seconds of the tone in a file of some more seconds.
    EXPECT_GT(heard, -30);
    // The microphone's 1000 Hz must sit at least 20 dB below the peer's tone on the speaker.
    EXPECT_LT(ToneDbfs(speaker.m_samples, speaker.m_rate, kMicHz), heard - 20) << "the microphone is not played";
}

TEST_F(StreamTest, G722ReachesAnFfmpegReceiverAsTheTone)
{
    const fs::path sdp = m_sandbox.Dir() / "rx.sdp";
    const fs::path out = m_sandbox.Dir() / "rx.wav";
    // Picks an even port from 45000 to 46998 that depends on the process id. For example, pid
    // 12345 gives 45000 + 345 × 2 = 45690.
    const int port = 45000 + ::getpid() % 1000 * 2;
    std::ofstream(sdp) << AudioSdp(port, "9", {"rtpmap:9 G722/8000"});
    int result = -1;
    // Starts ffmpeg on its own thread before the engine. It records three seconds of audio (-t 3),
    // and timeout stops it after 20 s at most.
    std::thread receiver([&] {
        result = RunCommand("timeout 20 ffmpeg -nostdin -loglevel error -protocol_whitelist file,udp,rtp -i " + sdp.string() +
                     " -t 3 -y " + out.string());
    });
    StartConnected();
    // Gives ffmpeg time to open the SDP and bind its port before the stream starts sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    StreamStartData start;
    start.m_name = "g722";
    start.m_localSdp = AudioSdp(4000, "9", {"rtpmap:9 G722/8000"});
    start.m_remoteSdp = AudioSdp(port, "9", {"rtpmap:9 G722/8000"});
    m_controller.Send(start);
    receiver.join();
    ASSERT_EQ(result, 0);
    Finish();
    const WavData rx = ReadWav(out);
    ASSERT_GT(rx.m_samples.size(), 16000u);
    // Measures only the last 16000 samples, skipping the stream's start. The rate is ffmpeg's
    // output rate, printed below.
    const std::vector<short> tail(rx.m_samples.end() - 16000, rx.m_samples.end());
    const double tone = ToneDbfs(tail, rx.m_rate, kMicHz);
    std::printf("G.722 at ffmpeg: %d Hz, tone %.1f dBFS peak (sent -10)\n", rx.m_rate, tone);
    EXPECT_NEAR(tone, -10, 2.0);
}

TEST_F(StreamTest, DtmfGoesOutAsTelephoneEventsAndMuteSilencesTheSentTone)
{
    UdpCollector peer;
    StartConnected();
    StartPcmu("call-1", peer.Port());
    ASSERT_TRUE(peer.WaitFor(0, 25, 10000));

    // Silence is not sent (the codec's voice detection): while muted nothing with the tone comes.
    GlobalState state;
    state.m_muted = true;
    m_controller.Send(state);
    ASSERT_TRUE(WaitLog("global state is changed, muted: true"));
    // The half second lets packets sent before the mute arrive before the collector is cleared.
    // The following second, up to 1000 packets, is what gets measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    peer.Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double muted = LastPcmuTone(peer, 1000);
    state.m_muted = false;
    m_controller.Send(state);
    // The wait's result is not checked; the EXPECT below judges the tone measured afterwards.
    ProtoTest::WaitUntil([&] { return LastPcmuTone(peer, 10) > -11; }, 5000);
    const double unmuted = LastPcmuTone(peer, 10);
    std::printf("sent tone muted %.1f dBFS, unmuted %.1f dBFS\n", muted, unmuted);
    EXPECT_LT(muted, -60);
    EXPECT_NEAR(unmuted, -10, 1.5);

    peer.Clear();
    DtmfData dtmf;
    dtmf.m_streamName = "call-1";
    dtmf.m_digits = "1#";
    m_controller.Send(dtmf);
    ASSERT_TRUE(peer.WaitFor(101, 24, 10000));
    std::vector<int> events;
    int ends = 0;
    int markers = 0;
    for (const RtpPacket& p : peer.Packets()) {
        if (p.PayloadType() != 101)
            continue;
        // An RFC 4733 event payload: the event code, the end bit 0x80 with the volume, then a
        // 16-bit big-endian duration in samples.
        const std::vector<std::uint8_t> e = p.Payload();
        ASSERT_EQ(e.size(), 4u);
        // Repeated packets of one event are recorded once, so "1#" yields event codes 1 and 11,
        // where 11 is the code for #.
        if (events.empty() || events.back() != e[0])
            events.push_back(e[0]);
        ends += (e[1] & 0x80) ? 1 : 0;
        markers += p.Marker() ? 1 : 0;
        const int duration = (e[2] << 8) | e[3];
        // 1600 samples at 8000 Hz is 200 ms.
        EXPECT_LE(duration, 1600);
    }
    EXPECT_EQ(events, (std::vector<int>{1, 11}));
    EXPECT_EQ(ends, 6) << "each event's end is sent three times";
    EXPECT_EQ(markers, 2);
    Finish();
}

TEST_F(StreamTest, TheMp3TestSoundPlaysAndGoesAfterFiveSecondsAndABadOneIsDeleted)
{
    // Eight seconds of sound, so a player that goes after about five seconds stops before reaching
    // the end of the file.
    const std::string mp3 = MakeMp3(8);
    StartConnected();
    SpkMp3Binary sound;
    sound.m_data = Utils::ByteArray(mp3);
    m_controller.Send(sound);
    ASSERT_TRUE(WaitLog("write success:true"));
    m_controller.Send(TestAudioDev{});
    ASSERT_TRUE(WaitLog("AddStream 'TestSpkPlayer'"));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(ProtoTest::WaitUntil(
        [&] {
            const std::string logs = m_sandbox.Logs();
            // find differs from rfind only when the line is logged two or more times; with none or
            // one, both return the same position.
            return logs.find("RemoveStream 'TestSpkPlayer'") != logs.rfind("RemoveStream 'TestSpkPlayer'") ||
                   logs.find("going to kill bridge") != std::string::npos;
        },
        20000));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4800));

    // A file that does not decode is deleted when it is to be played.
    sound.m_data = Utils::ByteArray(std::string("ID3 not really a sound"));
    m_controller.Send(sound);
    m_controller.Send(TestAudioDev{});
    ASSERT_TRUE(WaitLog("Play file error."));
    ASSERT_TRUE(WaitLog("Stream 'TestSpkPlayer' create error: "));
    // The first play of the bad file logs the decode and stream errors; this second play finds the
    // file already gone.
    m_controller.Send(TestAudioDev{});
    ASSERT_TRUE(WaitLog("Can`t play. File "));
    EXPECT_TRUE(m_engine->Running());
    Finish();

    const WavData speaker = ReadWav(SpeakerWav());
    const double heard = ToneDbfs(speaker.m_samples, speaker.m_rate, 440);
    std::printf("test sound on the speaker over the whole file: %.1f dBFS peak\n", heard);
    EXPECT_GT(heard, -35);
}

TEST_F(StreamTest, ADeviceSwitchRestartsTheStreamsAndNotThePlayers)
{
    UdpCollector peer;
    // A second speaker to switch to; the microphone stays.
    ::setenv("VX_VIRTUAL_AUDIO",
             R"({"devices": [{"id": "spk", "name": "Virtual Speakers", "direction": "output"},)"
             R"( {"id": "desk", "name": "Desk Speakers", "direction": "output"},)"
             R"( {"id": "mic", "name": "Virtual Microphone", "direction": "input"}]})",
             1);
    // The device list has to be in the environment before the engine starts.
    StartConnected();
    StartPcmu("call-1", peer.Port());
    ASSERT_TRUE(peer.WaitFor(0, 10, 10000));
    SpkMp3Binary sound;
    sound.m_data = Utils::ByteArray(MakeMp3(8));
    m_controller.Send(sound);
    m_controller.Send(TestAudioDev{});
    ASSERT_TRUE(WaitLog("AddStream 'TestSpkPlayer'"));

    SetAudioDeviceRequest request;
    request.m_microphone.m_uiName = L"Virtual Microphone";
    request.m_speaker.m_uiName = L"Desk Speakers";
    m_controller.Send(request);
    // Only the one RTP stream is restarted; the player is not, as the counts below show.
    ASSERT_TRUE(WaitLog("Restarts 1 streams and restore global state..."));
    ASSERT_TRUE(WaitLog("AddStream 'call-1'"));
    peer.Clear();
    ASSERT_TRUE(peer.WaitFor(0, 25, 10000));
    EXPECT_EQ(peer.Packets().back().m_srcPort, 8100);
    // While the player plays on a speaker the microphone never hears, the stream's canceller cannot
    // tell the tone from a talker over echo and holds it about 6 dB down.
    const double tone = LastPcmuTone(peer);
    EXPECT_GT(tone, -18.0);
    EXPECT_LT(tone, -8.5);
    // call-1 is added twice, once at the start and once after the switch, while the player is
    // added once.
    EXPECT_EQ(Count("AddStream 'call-1'"), 2u);
    EXPECT_EQ(Count("AddStream 'TestSpkPlayer'"), 1u);
    Finish();
}

// A 16-bit mono WAV at 8000 Hz: silence, a DTMF "5" (770 and 1336 Hz, each -16 dBFS peak), silence.
void WriteDigitFive(const fs::path& path)
{
    // Half a second of silence (4000 samples), then 2000 samples (250 ms) of tone, then another
    // 4000 zeros, for 10000 samples or 1.25 s in all.
    std::vector<short> s(8000 / 2, 0);
    // A peak of 5200 gives 20·log10(5200/32768) ≈ -16 dBFS per sine.
    for (int i = 0; i < 8000 / 4; ++i)
        s.push_back(static_cast<short>(5200 * (std::sin(2 * M_PI * 770 * i / 8000.0) +
                                               std::sin(2 * M_PI * 1336 * i / 8000.0))));
    s.resize(s.size() + 8000 / 2, 0);
    WriteMonoWave8k(path, s);
}

TEST_F(StreamTest, TheDetectorReportsThePeersAndALocalPlayersDigitsAndThePlayerItsEnd)
{
    UdpCollector peer;
    StartConnected();
    StartPcmu("call-1", peer.Port());
    ASSERT_TRUE(peer.WaitFor(0, 5, 10000));
    DtmfDetector detector;
    detector.m_name = "det";
    detector.m_start = true;
    m_controller.Send(detector);
    ASSERT_TRUE(WaitLog("AddStream 'det'"));

    const fs::path wav = m_sandbox.Dir() / "five.wav";
    WriteDigitFive(wav);
    // -re sends the file in real time, and asetnsamples makes 160-sample μ-law packets. They go to
    // the stream's port 8100, where the detector hears the peer's 5.
    ASSERT_EQ(RunCommand("timeout 20 ffmpeg -nostdin -loglevel error -re -i " + wav.string() +
                         " -ac 1 -ar 8000 -af asetnsamples=n=160 -c:a pcm_mulaw -f rtp rtp://127.0.0.1:8100"),
              0);
    DtmfPlayer player;
    player.m_name = "tones";
    player.m_dtmf = "7";
    // A local DTMF player of the digit 7, which the detector also reports.
    m_controller.Send(player);

    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Reads until three events have arrived or 15 s have passed. A null packet from ReadPacket is
    // skipped and the loop tries again.
    while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        const VoxmereControlTest::PacketPtr p = m_controller.ReadPacket();
        if (!p)
            continue;
        // Turns each event into "sender:type index:first data item", leaving the part after the
        // last colon empty when the event has no data.
        if (const auto e = p->As<ClientEvent>())
            seen.push_back(e->m_sender + ":" + std::to_string(e->m_type.ValueIndex()) + ":" +
                           (e->m_data.empty() ? std::string() : e->m_data[0]));
    }
    // Sorted so the check does not depend on the order in which events arrive.
    std::sort(seen.begin(), seen.end());
    // The detector reports D5 from the peer and D7 from the local player, both with type index 2.
    // The player reports its end with type index 0 and no data.
    EXPECT_EQ(seen, (std::vector<std::string>{"det:2:D5", "det:2:D7", "tones:0:"}));
    detector.m_start = false;
    m_controller.Send(detector);
    ASSERT_TRUE(WaitLog("RemoveStream 'det'"));
    ASSERT_TRUE(WaitLog("RemoveStream 'tones'"));
    EXPECT_TRUE(m_engine->Running());
    Finish();
}

// A start that failed is remembered: its stop and its DTMF are Warnings, the engine runs on; a
// name never started still ends the engine.
TEST_F(StreamTest, AFailedStartsStopIsAWarningAndUnknownNamesStillEndTheEngine)
{
    StartConnected();
    // Three local SDPs that fail in different ways: text that is not SDP, port 0, and an unknown
    // transport. Each start is followed by a DTMF and a stop for the same name.
    for (const std::string& local :
         {std::string("not an SDP"), AudioSdp(0, "0", {"rtpmap:0 PCMU/8000"}),
          AudioSdp(4000, "0", {"rtpmap:0 PCMU/8000"}, "UDP/TLS/XYZ")}) {
        StreamStartData start;
        start.m_name = "bad";
        start.m_localSdp = local;
        start.m_remoteSdp = AudioSdp(5000, "0", {"rtpmap:0 PCMU/8000"});
        m_controller.Send(start);
        DtmfData dtmf;
        dtmf.m_streamName = "bad";
        dtmf.m_digits = "1";
        m_controller.Send(dtmf);
        StreamStopData stop;
        stop.m_name = "bad";
        m_controller.Send(stop);
    }
    ASSERT_TRUE(ProtoTest::WaitUntil(
        [&] {
            const std::string logs = m_sandbox.Logs();
            std::size_t n = 0;
            for (std::size_t at = logs.find("did not start; nothing to stop"); at != std::string::npos;
                 at = logs.find("did not start; nothing to stop", at + 1))
                ++n;
            // Requires exactly three notices, one for the stop after each failed start.
            return n == 3;
        },
        20000));
    const std::string logs = m_sandbox.Logs();
    for (const char* line : {"Can't parse SDP", "stream info without a codec", "Stream 'bad' did not start; DTMF dropped"})
        EXPECT_NE(logs.find(line), std::string::npos) << line;
    // None of the failed starts made the engine ask to exit.
    EXPECT_EQ(logs.find("RequestExit"), std::string::npos);

    StreamStopData stop;
    stop.m_name = "bad";
    // This further stop of "bad" comes after each failed start was already stopped, and it finds
    // no stream. The engine then logs that, closes the connection and exits with 0.
    m_controller.Send(stop);
    EXPECT_TRUE(m_controller.m_peer.WaitClosed(20000));
    ASSERT_EQ(m_engine->Wait(), 0);
    EXPECT_NE(m_sandbox.Logs().find("stream doesn't exist"), std::string::npos);
}

}  // namespace
