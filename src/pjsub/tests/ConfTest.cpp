// Conference bridge at 16 kHz / 10 ms / 16 slots, cycled by hand: slots, connections, mixing,
// overflow, levels, heartbeat frames, slot 0's delay buffer and teardown.
#include "AudioTestEnv.h"

#include <climits>
#include <deque>

using namespace AudioTest;

namespace {

class ConfTest : public BridgeFixture {};

// Adding fifteen ports fills slots 1 to 15, because slot 0 already holds the master/sound port, so
// the count reaches 16, the bridge's capacity. The sixteenth add must fail with PJ_ETOOMANY and
// leave everything as it was. Once slot 7 is removed, the refused port fits into that freed slot.
TEST_F(ConfTest, FifteenMembersFillTheBridgeAndFreedSlotsAreReused)
{
    // The bridge keeps using each added port, so no TestPort may move while more are appended; a
    // deque, unlike a vector, never relocates existing elements on emplace_back.
    std::deque<TestPort> ports;
    for (unsigned i = 1; i <= 15; ++i) {
        ports.emplace_back("member", kClock, 1, kSpf);
        EXPECT_EQ(Add(ports.back()), i);
    }
    EXPECT_EQ(pjmedia_conf_get_port_count(m_conf), 16u);
    TestPort extra("extra", kClock, 1, kSpf);
    // Preset to 99 so the check below proves that the refused add writes nothing into the output
    // slot.
    unsigned slot = 99;
    // Pool usage is taken before the refused add, so any allocation made by the failed call would
    // show up as a difference.
    const pj_size_t used = pj_pool_get_used_size(m_pool);
    EXPECT_EQ(pjmedia_conf_add_port(m_conf, m_pool, extra.Port(), nullptr, &slot), PJ_ETOOMANY);
    EXPECT_EQ(slot, 99u);
    EXPECT_EQ(pj_pool_get_used_size(m_pool), used);  // a refused port takes none of the caller's memory
    EXPECT_EQ(pjmedia_conf_get_port_count(m_conf), 16u);

    ASSERT_EQ(pjmedia_conf_remove_port(m_conf, 7), PJ_SUCCESS);
    // Removing a slot that is already empty is an error, not a no-op.
    EXPECT_EQ(pjmedia_conf_remove_port(m_conf, 7), PJ_EINVAL);
    EXPECT_EQ(Add(extra), 7u);
}

// Each call breaks exactly one precondition: a nonzero connect level, an empty sink slot, a slot
// index equal to the bridge size, a null pool, an rx level one below the -128 floor, a tx level on
// empty slot 9, and removal past the last slot.
TEST_F(ConfTest, ArgumentChecks)
{
    TestPort a("a", kClock, 1, kSpf);
    unsigned slot = Add(a);
    EXPECT_EQ(pjmedia_conf_connect_port(m_conf, slot, 0, 1), PJ_EINVAL) << "level must be 0";
    EXPECT_EQ(pjmedia_conf_connect_port(m_conf, slot, 5, 0), PJ_EINVAL) << "empty slot";
    EXPECT_EQ(pjmedia_conf_connect_port(m_conf, 16, 0, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_conf_add_port(m_conf, nullptr, a.Port(), nullptr, &slot), PJ_EINVAL);
    EXPECT_EQ(pjmedia_conf_adjust_rx_level(m_conf, 0, -129), PJ_EINVAL);
    EXPECT_EQ(pjmedia_conf_adjust_tx_level(m_conf, 9, 0), PJ_EINVAL);
    EXPECT_EQ(pjmedia_conf_remove_port(m_conf, 16), PJ_EINVAL);

    // Slot 1 is taken by a, so the stereo port lands in slot 2, showing that a mono bridge accepts
    // a two-channel member.
    TestPort stereo("stereo", kClock, 2, 2 * kSpf);
    EXPECT_EQ(Add(stereo), 2u) << "a stereo port joins a mono bridge";
    pjmedia_conf *stereoConf = nullptr;
    // A second four-slot stereo bridge on the same pool accepts two channels but refuses three
    // with PJMEDIA_ENCCHANNEL, and is destroyed within the test.
    ASSERT_EQ(pjmedia_conf_create(m_pool, 4, kClock, 2, 2 * kSpf, 16, PJMEDIA_CONF_NO_DEVICE, &stereoConf),
              PJ_SUCCESS);
    TestPort three("three", kClock, 3, 3 * kSpf);
    EXPECT_EQ(pjmedia_conf_add_port(stereoConf, m_pool, three.Port(), nullptr, &slot), PJMEDIA_ENCCHANNEL);
    EXPECT_EQ(pjmedia_conf_destroy(stereoConf), PJ_SUCCESS);

    pjmedia_conf *conf = nullptr;
    // Arguments are pool, slots, clock, channels, samples per frame, bits per sample and options:
    // 8 bits per sample is rejected, and options 0 (a bridge with its own sound device) is
    // PJ_ENOTSUP.
    EXPECT_EQ(pjmedia_conf_create(m_pool, 16, kClock, 1, kSpf, 8, PJMEDIA_CONF_NO_DEVICE, &conf), PJ_EINVAL);
    EXPECT_EQ(pjmedia_conf_create(m_pool, 16, kClock, 1, kSpf, 16, 0, &conf), PJ_ENOTSUP);
}

// A repeated connect of the same pair is absorbed, so both the bridge's count and slot 0's
// transmitter count stay 1, and a single disconnect brings the count back to 0.
TEST_F(ConfTest, ConnectingTwiceIsOneConnection)
{
    TestPort a("a", kClock, 1, kSpf);
    unsigned slot = Add(a);
    Connect(slot, 0);
    Connect(slot, 0);
    EXPECT_EQ(pjmedia_conf_get_connect_count(m_conf), 1u);
    pjmedia_conf_port_info info;
    ASSERT_EQ(pjmedia_conf_get_port_info(m_conf, 0, &info), PJ_SUCCESS);
    EXPECT_EQ(info.transmitter_cnt, 1u);
    EXPECT_EQ(std::string(info.name.ptr, static_cast<size_t>(info.name.slen)), "Master/sound");
    EXPECT_TRUE(LogCapture::Contains("Port 1 (a) transmitting to port 0 (Master/sound)"));
    ASSERT_EQ(pjmedia_conf_disconnect_port(m_conf, slot, 0), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_conf_get_connect_count(m_conf), 0u);
}

// With a single transmitter the speaker output is the tone sample for sample: no scaling,
// averaging or added delay. Cycles(10) yields ten 10 ms frames.
TEST_F(ConfTest, OneTransmitterIsCopiedExactly)
{
    TestPort a("a", kClock, 1, kSpf);
    a.PlayTone(1000, -6);
    Connect(Add(a), 0);
    Samples out = Cycles(10);
    Samples expected = Tone(1000, kClock, -6, 10 * kSpf);
    EXPECT_EQ(out, expected);
}

// Two -12 dBFS tones peak near 8231 each, so their sum stays below full scale and must equal the
// exact integer sum at every sample.
TEST_F(ConfTest, TwoTransmittersAreSummed)
{
    TestPort a("a", kClock, 1, kSpf), b("b", kClock, 1, kSpf);
    a.PlayTone(1000, -12);
    b.PlayTone(440, -12);
    Connect(Add(a), 0);
    Connect(Add(b), 0);
    Samples out = Cycles(10);
    Samples ta = Tone(1000, kClock, -12, 10 * kSpf), tb = Tone(440, kClock, -12, 10 * kSpf);
    ASSERT_EQ(out.size(), ta.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], ta[i] + tb[i]) << "sample " << i;
}

// The sum of two in-phase 0 dBFS sines peaks near 65534, twice full scale, so the gain drops to
// one half within the first frame and the output matches a single tone to within one step.
TEST_F(ConfTest, OverflowAttenuatesAtOnceAndRecoversSlowly)
{
    TestPort a("a", kClock, 1, kSpf), b("b", kClock, 1, kSpf);
    a.PlayTone(1000, 0);
    b.PlayTone(1000, 0);
    Connect(Add(a), 0);
    Connect(Add(b), 0);
    // Same-phase full-scale sines: the sum peaks at twice full scale, so the first cycle is halved.
    Samples first = Cycles(1);
    Samples tone = Tone(1000, kClock, 0, kSpf);
    for (std::size_t i = 0; i < kSpf; ++i)
        ASSERT_NEAR(first[i], tone[i], 1) << "sample " << i;

    // Quiet again: the gain climbs back about one 128th per cycle, not at once.
    a.PlayTone(1000, -20);
    b.PlayTone(1000, -20);
    // Two in-phase -20 dBFS tones add to a peak of 2 * 3276.7 = 6553.4, the amplitude expected at
    // unity gain, so dividing by it gives the gain currently applied.
    const double quietSum = 2 * 32767.0 * std::pow(10.0, -20 / 20.0);
    // The gain left behind by the overflow cycle.
    double previous = 0.5;
    for (unsigned cycle = 1; cycle <= 80; ++cycle) {
        Samples out = Cycles(1);
        double gain = Amplitude(out, 1000, kClock) / quietSum;
        // The gain may rise or hold but never fall by more than the 0.01 tolerance.
        EXPECT_GE(gain, previous - 0.01) << "cycle " << cycle;
        // Up to cycle 60 the gain follows (64 + cycle) / 128: for example 0.75 at cycle 32, and it
        // would reach 1.0 at cycle 64, after which only the final closeness to 1 is checked.
        if (cycle <= 60) {
            EXPECT_NEAR(gain, (64.0 + cycle) / 128, 0.02) << "cycle " << cycle;
        }
        previous = gain;
    }
    EXPECT_NEAR(previous, 1.0, 0.02);
}

// One microphone-level case: adj is passed to the rx adjustment of slot 0, and gain is the
// expected linear factor. The four cases fit gain = (adj + 128) / 128.
struct LevelCase {
    const char *label;
    int adj;
    double gain;        // of a quiet signal
    bool clipsLoud;     // a -3 dBFS signal clips
};

class ConfLevelTest : public BridgeFixture, public ::testing::WithParamInterface<LevelCase> {};

// The microphone (slot 0's rx level) as a stream listening to slot 0 hears it.
TEST_P(ConfLevelTest, MicrophoneLevel)
{
    const LevelCase& c = GetParam();
    TestPort listener("listener", kClock, 1, kSpf);
    Connect(0, Add(listener));
    ASSERT_EQ(pjmedia_conf_adjust_rx_level(m_conf, 0, c.adj), PJ_SUCCESS);
    Samples quiet = Tone(500, kClock, -20, 20 * kSpf);
    Samples loud = Tone(500, kClock, -3, 20 * kSpf);
    for (unsigned i = 0; i < 20; ++i)
        Cycle(nullptr, quiet.data() + i * kSpf);
    Samples gotQuiet = listener.Received();
    // Cleared so that the loud pass is judged only on its own 20 frames.
    listener.ClearReceived();
    for (unsigned i = 0; i < 20; ++i)
        Cycle(nullptr, loud.data() + i * kSpf);
    Samples gotLoud = listener.Received();
    // One frame per cycle must reach the listener, or the amplitude comparisons would measure a
    // partial signal.
    ASSERT_EQ(gotQuiet.size(), 20 * kSpf);
    ASSERT_EQ(gotLoud.size(), 20 * kSpf);
    // Amplitude is compared against the input's own measured amplitude scaled by the case's gain,
    // with a tolerance of 40 sample units.
    EXPECT_NEAR(Amplitude(gotQuiet, 500, kClock), c.gain * Amplitude(quiet, 500, kClock), 40);
    auto peak = *std::max_element(gotLoud.begin(), gotLoud.end());
    if (c.clipsLoud) {
        EXPECT_EQ(peak, 32767);
    } else {
        EXPECT_LT(peak, 32767);
    }

    pjmedia_conf_port_info info;
    ASSERT_EQ(pjmedia_conf_get_port_info(m_conf, 0, &info), PJ_SUCCESS);
    // The level is reported back exactly as set.
    EXPECT_EQ(info.rx_adj_level, c.adj);
}

// Each case's label becomes the name of its instantiated test.
INSTANTIATE_TEST_SUITE_P(Adjustments, ConfLevelTest,
                         ::testing::Values(LevelCase{"Mute", -128, 0.0, false}, LevelCase{"Half", -64, 0.5, false},
                                           LevelCase{"Unchanged", 0, 1.0, false},
                                           LevelCase{"Double", 128, 2.0, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ConfTest, TxLevelScalesWhatAPortHears)
{
    TestPort a("a", kClock, 1, kSpf), listener("listener", kClock, 1, kSpf);
    a.PlayTone(700, -20);
    unsigned la = Add(listener);
    Connect(Add(a), la);
    ASSERT_EQ(pjmedia_conf_adjust_tx_level(m_conf, la, -96), PJ_SUCCESS);
    Cycles(10);
    Samples got = listener.Received();
    EXPECT_NEAR(Amplitude(got, 700, kClock), 0.25 * 3276.7, 20);
    unsigned tx = 0, rx = 0;
    ASSERT_EQ(pjmedia_conf_get_signal_level(m_conf, la, &tx, &rx), PJ_SUCCESS);
    EXPECT_GT(tx, 0u);
    EXPECT_EQ(rx, 0u) << "nothing is read from a port without listeners";
}

// INT_MAX as both a source's rx level and a listener's tx level would overflow if the two were
// multiplied in plain int arithmetic. The output must therefore stay on the rails or at zero, and
// the level is reported unclamped.
TEST_F(ConfTest, HugeLevelsClipWithoutOverflow)
{
    TestPort a("a", kClock, 1, kSpf), b("b", kClock, 1, kSpf), listener("listener", kClock, 1, kSpf);
    a.PlayTone(1000, -20);
    b.PlayTone(440, -20);
    unsigned la = Add(listener), sa = Add(a), sb = Add(b);
    Connect(sa, la);
    Connect(sb, la);
    ASSERT_EQ(pjmedia_conf_adjust_rx_level(m_conf, sa, INT_MAX), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_conf_adjust_tx_level(m_conf, la, INT_MAX), PJ_SUCCESS);
    Cycles(3);
    Samples got = listener.Received();
    ASSERT_EQ(got.size(), 3 * kSpf);
    for (pj_int16_t v : got)
        ASSERT_TRUE(v == 32767 || v == -32768 || v == 0) << v;
    pjmedia_conf_port_info info;
    ASSERT_EQ(pjmedia_conf_get_port_info(m_conf, la, &info), PJ_SUCCESS);
    EXPECT_EQ(info.tx_adj_level, INT_MAX) << "reported as given";
}

// The engine's connection rules: bits 1 send to the sound card, 2 send to other ports, 4 receive
// from the sound card, 8 receive from other ports.
TEST_F(ConfTest, EngineConnectionRules)
{
    // A port's slot and its rule bits, as listed in the comment above the test.
    struct Member {
        unsigned slot;
        unsigned rule;
    };
    // Slot 0, the sound card, is seeded with 2 | 8: it sends to and receives from other ports.
    std::vector<Member> members = {{0, 2 | 8}};
    // Each new port is matched against every earlier member. The new port sends to that member
    // when the member has bit 8 and the new port has bit 1 for the card or bit 2 for other ports.
    // The member sends to the new port when the new port has bit 4 for the card or bit 8 for
    // others, and the member has bit 2.
    auto addWithRule = [&](TestPort& port, unsigned rule) {
        unsigned slot = Add(port);
        for (const Member& r : members) {
            bool card = r.slot == 0;
            if ((r.rule & 8) && (rule & (card ? 1u : 2u)))
                Connect(slot, r.slot);
            if ((rule & (card ? 4u : 8u)) && (r.rule & 2))
                Connect(r.slot, slot);
        }
        members.push_back({slot, rule});
        return slot;
    };
    TestPort stream("stream", kClock, 1, kSpf), player("player", kClock, 1, kSpf), dtmf("listener", kClock, 1, kSpf);
    stream.PlayTone(440, -12);
    player.PlayTone(660, -12);
    // Trace of the rules: stream (15) and the card connect both ways; player (3) sends to the card
    // and to stream; listener (8) receives from stream and player only. That yields the listener
    // sets checked below.
    const unsigned s = addWithRule(stream, 15), p = addWithRule(player, 3), l = addWithRule(dtmf, 8);

    auto listeners = [&](unsigned slot) {
        pjmedia_conf_port_info info;
        EXPECT_EQ(pjmedia_conf_get_port_info(m_conf, slot, &info), PJ_SUCCESS);
        std::vector<unsigned> out(info.listener_slots, info.listener_slots + info.listener_cnt);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(listeners(0), (std::vector<unsigned>{s}));
    EXPECT_EQ(listeners(s), (std::vector<unsigned>{0, l}));
    EXPECT_EQ(listeners(p), (std::vector<unsigned>{0, s, l}));
    EXPECT_EQ(listeners(l), (std::vector<unsigned>{}));

    // And the audio goes that way: the microphone reaches the stream but not the listener.
    Samples mic = Tone(1000, kClock, -12, 50 * kSpf);
    Samples speaker;
    for (unsigned i = 0; i < 50; ++i)
        Cycle(&speaker, mic.data() + i * kSpf);
    Samples toStream = Tail(stream.Received(), 40 * kSpf), toListener = Tail(dtmf.Received(), 40 * kSpf);
    speaker = Tail(speaker, 40 * kSpf);
    EXPECT_GT(Amplitude(speaker, 440, kClock), 800);
    EXPECT_GT(Amplitude(speaker, 660, kClock), 800);
    EXPECT_LT(Amplitude(speaker, 1000, kClock), 10);
    EXPECT_GT(Amplitude(toStream, 1000, kClock), 800);
    EXPECT_GT(Amplitude(toStream, 660, kClock), 800);
    EXPECT_LT(Amplitude(toStream, 440, kClock), 10);
    EXPECT_GT(Amplitude(toListener, 440, kClock), 800);
    EXPECT_GT(Amplitude(toListener, 660, kClock), 800);
    EXPECT_LT(Amplitude(toListener, 1000, kClock), 10);
}

// Ports with no connections still get a NONE frame per their own frame time: a 20 ms port gets one
// every two 10 ms cycles, so 10 cycles give 5. The 8 kHz port's timestamps start at 80 and step by
// 160, one 20 ms frame at its own clock.
TEST_F(ConfTest, PortsWithoutAudioSendHeartbeatFramesAtTheirOwnRate)
{
    TestPort same("same", kClock, 1, kSpf), twenty("twenty", kClock, 1, 2 * kSpf), narrow("narrow", 8000, 1, 160);
    Add(same);
    Add(twenty);
    Add(narrow);
    Cycles(10);
    EXPECT_EQ(same.PutTypes(), std::vector<pjmedia_frame_type>(10, PJMEDIA_FRAME_TYPE_NONE));
    EXPECT_EQ(twenty.PutTypes(), std::vector<pjmedia_frame_type>(5, PJMEDIA_FRAME_TYPE_NONE));
    EXPECT_EQ(narrow.PutTypes(), std::vector<pjmedia_frame_type>(5, PJMEDIA_FRAME_TYPE_NONE));
    // Stamped like pjmedia: the bridge time at the moment the frame is due, at the port's clock.
    EXPECT_EQ(narrow.PutTimestamps(), (std::vector<pj_uint64_t>{80, 240, 400, 560, 720}));

    // Muted ports tick too; disabled ones get nothing.
    same.ClearReceived();
    twenty.ClearReceived();
    ASSERT_EQ(pjmedia_conf_configure_port(m_conf, 1, PJMEDIA_PORT_MUTE, PJMEDIA_PORT_NO_CHANGE), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_conf_configure_port(m_conf, 2, PJMEDIA_PORT_DISABLE, PJMEDIA_PORT_NO_CHANGE), PJ_SUCCESS);
    Cycles(4);
    EXPECT_EQ(same.PutTypes().size(), 4u);
    EXPECT_TRUE(twenty.PutTypes().empty());
}

// The output equals a's tone exactly, so neither the silent member nor the erroring one changes
// the mix or divides it. The broken port is still read on every one of the 5 + 1 cycles.
TEST_F(ConfTest, MembersThatSendNothingAreLeftOut)
{
    TestPort a("a", kClock, 1, kSpf), silent("silent", kClock, 1, kSpf), broken("broken", kClock, 1, kSpf);
    a.PlayTone(1000, -6);
    broken.SetSource(TestPort::Source::Error);
    Connect(Add(a), 0);
    Connect(Add(silent), 0);
    Connect(Add(broken), 0);
    EXPECT_EQ(Cycles(5), Tone(1000, kClock, -6, 5 * kSpf));
    a.SetSource(TestPort::Source::None);
    // When no member supplies audio, the bridge returns a NONE frame instead of a silent audio
    // frame.
    EXPECT_EQ(Cycle(), PJMEDIA_FRAME_TYPE_NONE) << "nothing mixed: the device plays silence";
    EXPECT_EQ(broken.Gets(), 6u);
}

// A member's format, with getsPer10Cycles being how many get_frame calls 10 bridge cycles (100 ms)
// should cause: 5 for 20 ms frames and 10 for 10 ms frames.
struct ResampleCase {
    const char *label;
    unsigned clock;
    unsigned channels;
    unsigned spf;
    unsigned getsPer10Cycles;
};

class ConfResampleTest : public BridgeFixture, public ::testing::WithParamInterface<ResampleCase> {};

// A port at another rate/frame size: read and written at its own pace, heard at the same pitch and level.
TEST_P(ConfResampleTest, ToneKeepsPitchAndLevelBothWays)
{
    const ResampleCase& c = GetParam();
    TestPort other("other", c.clock, c.channels, c.spf), bridgeRate("bridgeRate", kClock, 1, kSpf);
    other.PlayTone(1000, -10, 2);
    bridgeRate.PlayTone(700, -10);
    unsigned so = Add(other), sb = Add(bridgeRate);
    Connect(so, 0);
    Connect(sb, so);
    Samples speaker = Cycles(100);
    EXPECT_EQ(other.Gets(), 10 * c.getsPer10Cycles);

    // The last 50 frames, half a second at the bridge rate, avoid any startup transient.
    Samples heard = Tail(speaker, 50 * kSpf);
    EXPECT_GT(Share(heard, 1000, kClock), 0.99);
    EXPECT_NEAR(RmsDb(heard), -13.01, 0.5);

    Samples sent = other.Received();
    ASSERT_GE(sent.size(), c.clock / 2 * c.channels) << "a second of frames at the port's rate";
    // Each channel of what the port received is measured over its last half second at the port's
    // own rate, so every channel must carry the mono 700 Hz source at full level.
    for (unsigned ch = 0; ch < c.channels; ++ch) {
        Samples one = Tail(Channel(sent, c.channels, ch), c.clock / 2);
        EXPECT_GT(Share(one, 700, c.clock), 0.99) << "channel " << ch;
        EXPECT_NEAR(RmsDb(one), -13.01, 0.5) << "channel " << ch;
    }
    // Because a connected source always supplies audio, each frame put to this port must be audio
    // rather than a heartbeat.
    for (pjmedia_frame_type t : other.PutTypes())
        EXPECT_EQ(t, PJMEDIA_FRAME_TYPE_AUDIO);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConfResampleTest,
                         ::testing::Values(ResampleCase{"Narrowband20ms", 8000, 1, 160, 5},
                                           ResampleCase{"Wideband20ms", 16000, 1, 320, 5},
                                           ResampleCase{"Cd44k1Stereo20ms", 44100, 2, 1764, 5},
                                           ResampleCase{"Fullband10ms", 48000, 1, 480, 10},
                                           ResampleCase{"Fullband20msStereo", 48000, 2, 1920, 5}),
                         [](const auto& info) { return std::string(info.param.label); });

// Expected level: -6 dBFS peak, minus 3.01 dB for RMS, minus 6.02 dB for averaging with the silent
// right channel, giving -15.03 dB, measured over the last 10 of 20 frames.
TEST_F(ConfTest, StereoIsAveragedIntoTheMonoBridge)
{
    // Left carries the tone, right is silent: the average is half the tone (not a clipped sum).
    TestPort stereo("stereo", kClock, 2, 2 * kSpf);
    // kClock samples of tone is one second of left-channel audio, interleaved below with zeros on
    // the right.
    Samples mono = Tone(1000, kClock, -6, kClock);
    Samples interleaved;
    for (pj_int16_t v : mono) {
        interleaved.push_back(v);
        interleaved.push_back(0);
    }
    stereo.Play(interleaved);
    Connect(Add(stereo), 0);
    Samples heard = Tail(Cycles(20), 10 * kSpf);
    EXPECT_NEAR(RmsDb(heard), -6 - 3.01 - 6.02, 0.1);
}

// Slot 0 has a listener but never receives capture, so each cycle must log exactly one underflow
// line at level 4, and the listener hears only zeros.
TEST_F(ConfTest, SoundSlotUnderflowIsLoggedEachCycle)
{
    TestPort listener("listener", kClock, 1, kSpf);
    Connect(0, Add(listener));
    LogCapture::Clear();
    Cycles(3);
    unsigned underflows = 0;
    for (const LogLine& line : LogCapture::Take()) {
        // Leading spaces are stripped before the rfind(..., 0) test, which matches the text only
        // as a prefix.
        std::string text = line.text.substr(line.text.find_first_not_of(' '));
        if (text.rfind("Master/sound Underflow", 0) == 0) {
            EXPECT_EQ(text, "Master/sound Underflow, buf_cnt=0, will generate 1 frame");
            EXPECT_EQ(line.level, 4);
            ++underflows;
        }
    }
    EXPECT_EQ(underflows, 3u);
    Samples heard = listener.Received();
    EXPECT_EQ(heard, Samples(3 * kSpf, 0)) << "no capture ever: silence";
}

// A frame captured while slot 0 has no listener is discarded rather than queued, so a listener
// added later receives zeros on the next cycle.
TEST_F(ConfTest, CaptureWithoutListenersIsDropped)
{
    Samples mic = Tone(1000, kClock, -6, kSpf);
    Cycle(nullptr, mic.data());
    TestPort listener("listener", kClock, 1, kSpf);
    Connect(0, Add(listener));
    Cycle();
    EXPECT_EQ(listener.Received(), Samples(kSpf, 0)) << "the frame captured before anyone listened is gone";
}

// Destroying twice succeeds both times. Afterwards the device side of the master port still
// answers: a put succeeds, and a get returns NONE without writing into the buffer (prefilled with
// 7s) or reading any member. Adding a port returns PJ_EINVALIDOP.
TEST_F(ConfTest, DestroyedBridgeAnswersTheDeviceWithSilence)
{
    TestPort a("a", kClock, 1, kSpf);
    a.PlayTone(1000, -6);
    Connect(Add(a), 0);
    ASSERT_EQ(pjmedia_conf_destroy(m_conf), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_conf_destroy(m_conf), PJ_SUCCESS);
    unsigned getsBefore = a.Gets();
    Samples capture(kSpf, 100);
    Samples out(kSpf, 7);
    // Frame sizes are in bytes, two per 16-bit sample.
    pjmedia_frame cf = Frame(capture.data(), kSpf * 2);
    pjmedia_frame pf = Frame(out.data(), kSpf * 2);
    EXPECT_EQ(pjmedia_port_put_frame(m_master, &cf), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_port_get_frame(m_master, &pf), PJ_SUCCESS);
    EXPECT_EQ(pf.type, PJMEDIA_FRAME_TYPE_NONE);
    EXPECT_EQ(out, Samples(kSpf, 7)) << "nothing touched";
    EXPECT_EQ(a.Gets(), getsBefore);
    EXPECT_EQ(pjmedia_conf_add_port(m_conf, m_pool, a.Port(), nullptr, nullptr), PJ_EINVALIDOP);
    // Cleared because the bridge it named is already destroyed.
    m_conf = nullptr;
}

// A 20 ms frame (2 * kSpf samples) on the 10 ms master port is refused by both get and put with
// PJMEDIA_ENCSAMPLESPFRAME; the put uses an audio frame.
TEST_F(ConfTest, WrongFrameSizeIsRefused)
{
    Samples out(2 * kSpf);
    pjmedia_frame f = Frame(out.data(), out.size() * 2);
    EXPECT_EQ(pjmedia_port_get_frame(m_master, &f), PJMEDIA_ENCSAMPLESPFRAME);
    f.type = PJMEDIA_FRAME_TYPE_AUDIO;
    EXPECT_EQ(pjmedia_port_put_frame(m_master, &f), PJMEDIA_ENCSAMPLESPFRAME);
}

} // namespace
