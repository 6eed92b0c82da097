#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/aec/AecInfo.h"
#include "PjsAudioDev/aec/SBACPAec.h"
#include "PjsAudioDev/aec/WebRTCAec2.h"
#include "PjsAudioDev/aec/tests/VoiceSignals.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "SBACP/SBACP.h"
#include "VxProtocol/tests/support/ProtoTestSupport.h"

namespace {

using PjsAudioDev::SBACPAec;

std::size_t Count(const ProtoTest::LogCapture& capture, const std::string& part)
{
    return capture.Matching(part).size();
}

struct BalanceCase {
    const char* name;
    // 's' a speaker frame, 'm' a microphone frame.
    std::string frames;
    // 'T' the frame went through the canceller, 'F' it was refused and left as it was.
    std::string processed;
    int resets;
};

void PrintTo(const BalanceCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class FrameBalanceTest : public ::testing::TestWithParam<BalanceCase> {};

// Speaker frames may lead by two once both directions run; the third restarts the canceller, and
// the next frames synchronise again before the balance counts.
TEST_P(FrameBalanceTest, RestartsOnlyWhenSpeakerFramesLeadByThree)
{
    const BalanceCase& c = GetParam();
    ASSERT_EQ(c.frames.size(), c.processed.size());
    ProtoTest::LogCapture capture;
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AecTest");
    auto aec = SBACPAec::Create(log, 320, 5120, 16000);
    const std::vector<short> far = VoiceTest::SpeechLike(16000, 2, -20, 5);
    std::vector<short> frame(160);
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
        for (short& s : frame) {
            s = far[at % far.size()];
            ++at;
        }
        const std::vector<short> before = frame;
        NyDsp::RawFrame<short> raw(frame.data(), 160);
        const bool ok = c.frames[i] == 's' ? aec->ProcessSpkFrame(raw) : aec->ProcessMicFrame(raw);
        ASSERT_EQ(ok ? 'T' : 'F', c.processed[i]) << "frame " << i;
        if (!ok) {
            EXPECT_EQ(frame, before) << "frame " << i;
        }
    }
    EXPECT_EQ(aec->ResetCount(), c.resets);
    EXPECT_EQ(Count(capture, "Max frame's deltas reached."), static_cast<std::size_t>(c.resets));
    EXPECT_EQ(Count(capture, "Resetting AEC"), c.resets > 0 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameBalanceTest,
    ::testing::Values(
        BalanceCase{"SpeakerOnly", std::string(100, 's'), std::string(100, 'T'), 0},
        BalanceCase{"MicrophoneOnly", std::string(100, 'm'), std::string(100, 'T'), 0},
        // Synchronised at the first microphone frame; alternating keeps the balance at 0..1, so two
        // speaker frames more pass and the third restarts.
        BalanceCase{"SpeakerSpeakerMicThenAlternating", "ssm" + Repeat("sm", 20) + "sss",
                    "TTT" + Repeat("TT", 20) + "TTF", 1},
        // After each restart the next frames synchronise anew; "Resetting AEC" only the first time.
        BalanceCase{"ThreeSpeakerFramesTwice", "sm" "sss" "sssss" "m" "sss", "TT" "TTF" "TTTTT" "T" "TTF", 2},
        // Thirty microphone frames ahead: no restart, 33 speaker frames to reach the limit.
        BalanceCase{"MicrophoneAheadByThirty", "sm" + std::string(30, 'm') + std::string(33, 's'),
                    "TT" + std::string(30, 'T') + std::string(32, 'T') + "F", 1}),
    [](const ::testing::TestParamInfo<BalanceCase>& info) { return std::string(info.param.name); });

struct SampleCase {
    float value;
    short sample;
};

class SampleConversionTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleConversionTest, SaturatesAndTruncatesTowardZero)
{
    EXPECT_EQ(SBACPAec::ToSample(GetParam().value), GetParam().sample);
}

INSTANTIATE_TEST_SUITE_P(Values, SampleConversionTest,
                         ::testing::Values(SampleCase{40000.0f, 32767}, SampleCase{-40000.0f, -32768},
                                           SampleCase{-1.7f, -1}, SampleCase{1.7f, 1}, SampleCase{32767.0f, 32767},
                                           SampleCase{32767.9f, 32767}, SampleCase{-32768.0f, -32768},
                                           SampleCase{-32768.5f, -32768}, SampleCase{0.0f, 0},
                                           SampleCase{std::numeric_limits<float>::quiet_NaN(), 0}));

// Samples go in value for value: a played frame keeps its level through the receive chain.
TEST(SBACPAecTest, PlayedFrameKeepsItsLevel)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AecTest");
    auto aec = SBACPAec::Create(log, 160, 0, 16000);
    EXPECT_EQ(aec->SamplesPerFrame(), 160u);
    EXPECT_EQ(aec->GetFreq(), 16000u);
    const std::vector<short> far = VoiceTest::SpeechLike(16000, 2, -20, 9);
    std::vector<double> in, out;
    std::vector<short> frame(160);
    for (std::size_t at = 0; at + 160 <= far.size(); at += 160) {
        std::copy(far.begin() + static_cast<long>(at), far.begin() + static_cast<long>(at + 160), frame.begin());
        NyDsp::RawFrame<short> raw(frame.data(), 160);
        ASSERT_TRUE(aec->ProcessSpkFrame(raw));
        in.insert(in.end(), far.begin() + static_cast<long>(at), far.begin() + static_cast<long>(at + 160));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    const double gain = VoiceTest::PowerRatioDb(out, in, 0, in.size());
    std::printf("[ figure ] played speech at -20 dBFS through the receive chain: %.2f dB\n", gain);
    EXPECT_NEAR(gain, 0.0, 1.0);
}

struct EchoRun {
    std::vector<double> echo; // what the microphone got of the played signal
    std::vector<double> out;  // the cancelled microphone
};

// Speaker frame, then microphone frame, as the stream calls them once both run. The echo path
// works on what was played (the SBACP canceller rewrites the played frame): 40 ms bulk delay, then
// taps at -6, -12 and -20 dB over 30 ms, and a noise floor at -70 dBFS.
EchoRun RunEchoPath(PjsAudioDev::IAec& aec, const std::vector<short>& far)
{
    struct Tap {
        std::size_t lag;
        double gain;
    };
    const Tap taps[] = {{640, 0.5}, {800, 0.25}, {1120, 0.1}};
    const std::vector<double> noise = VoiceTest::WhiteNoise(far.size(), -70, 7);
    std::vector<double> played;
    EchoRun run;
    std::vector<short> spk(160), cap(160);
    for (std::size_t at = 0; at + 160 <= far.size(); at += 160) {
        std::copy(far.begin() + static_cast<long>(at), far.begin() + static_cast<long>(at + 160), spk.begin());
        NyDsp::RawFrame<short> spkFrame(spk.data(), 160);
        EXPECT_TRUE(aec.ProcessSpkFrame(spkFrame));
        played.insert(played.end(), spk.begin(), spk.end());
        for (std::size_t i = 0; i < 160; ++i) {
            const std::size_t n = at + i;
            double echo = 0;
            for (const Tap& t : taps)
                echo += n >= t.lag ? t.gain * played[n - t.lag] : 0.0;
            run.echo.push_back(echo);
            cap[i] = VoiceTest::ToSample(echo + noise[n]);
        }
        NyDsp::RawFrame<short> capFrame(cap.data(), 160);
        EXPECT_TRUE(aec.ProcessMicFrame(capFrame));
        run.out.insert(run.out.end(), cap.begin(), cap.end());
    }
    return run;
}

// Far-end speech after 300 ms of silence over the echo path, through both engine variants at
// 16 kHz: the echo left from 3 s on in each second.
TEST(SBACPAecTest, CancelsEchoOfWhatItPlayed)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AecTest");
    std::vector<short> far(4800, 0);
    const std::vector<short> speech = VoiceTest::SpeechLike(16000, 8.7, -20, 13);
    far.insert(far.end(), speech.begin(), speech.end());
    auto sbacp = SBACPAec::Create(log, 160, 0, 16000);
    auto webrtc = PjsAudioDev::CreateWebRTCAec2(log, 160, 16000);
    const EchoRun a = RunEchoPath(*sbacp, far);
    const EchoRun b = RunEchoPath(*webrtc, far);
    double worstA = 1e9, worstB = 1e9;
    for (std::size_t s = 3; (s + 1) * 16000 <= a.out.size(); ++s) {
        worstA = std::min(worstA, VoiceTest::PowerRatioDb(a.echo, a.out, s * 16000, (s + 1) * 16000));
        worstB = std::min(worstB, VoiceTest::PowerRatioDb(b.echo, b.out, s * 16000, (s + 1) * 16000));
    }
    std::printf("[ figure ] engine variants, speech over a 40 ms path: echo over output, worst second from 3 s "
                "on: SBACP %.1f dB (goal >= 20), WebRTC AEC3 %.1f dB; restarts %d\n",
                worstA, worstB, sbacp->ResetCount());
    EXPECT_GE(worstA, 20.0);
    EXPECT_EQ(sbacp->ResetCount(), 0);
}

// The dump is logged before and twice after initialisation, and in the destructor after the
// restart count; the stream's delay limit is only logged.
TEST(SBACPAecTest, LogsItsStateAroundItsLife)
{
    ProtoTest::LogCapture capture;
    {
        NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AecTest");
        auto aec = SBACPAec::Create(log, 160, 5120, 16000);
        EXPECT_EQ(Count(capture, "AEC is enabled, max delay (samples) = 5120"), 1u);
        EXPECT_EQ(Count(capture, "AEC state (before init) "), 1u);
        EXPECT_EQ(Count(capture, "AEC state (after init) "), 2u);
    }
    EXPECT_EQ(Count(capture, "Reset count 0"), 1u);
    EXPECT_EQ(Count(capture, "AEC state (in destructor) "), 1u);
    for (const std::string& line : capture.Matching("AEC state (in destructor)")) {
        EXPECT_NE(line.find("GetProbeMode            : 1\n"), std::string::npos) << line;
        EXPECT_NE(line.find("FLAGS: \n    AEC_ENABLE          : 1\n"), std::string::npos) << line;
    }
}

// Every ": " of the values stands in the column of the longest name plus one; flag lines start
// with four blanks and line up among themselves.
TEST(AecInfoTest, StateTextLinesUpNamesAndValues)
{
    C_SBACP aec;
    const std::string text = PjsAudioDev::AecInfoImpl::StateText(aec);
    const std::size_t width = std::string("GetTxAGC_SpeechLevel_dB").size() + 1;
    EXPECT_EQ(text.rfind("GetVer" + std::string(width - 6, ' ') + ": 01.24Z\n", 0), 0u) << text;
    std::size_t lines = 0, flags = 0;
    bool inFlags = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == "FLAGS: ") {
            inFlags = true;
            continue;
        }
        if (inFlags) {
            ++flags;
            EXPECT_EQ(line.rfind("    ", 0), 0u) << line;
            EXPECT_EQ(line.find(": "), 4 + std::string("DUALTONE_DET_ENABLE").size() + 1) << line;
            EXPECT_TRUE(line.ends_with(": 1") || line.ends_with(": -")) << line;
        } else {
            ++lines;
            EXPECT_EQ(line.find(": "), width) << line;
        }
    }
    EXPECT_EQ(lines, 42u);
    EXPECT_EQ(flags, 15u);
    EXPECT_NE(text.find("GetFreeze               : 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GetSampleRate           : 16000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("GetVolume_dB            : "), std::string::npos) << text;
}

struct FormatCase {
    const char* name;
    PjsAudioDev::AecInfoImpl::Pairs pairs;
    const char* indent;
    const char* text;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.name;
}

class AecInfoFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AecInfoFormatTest, PadsToTheLongestNamePlusOne)
{
    const FormatCase& c = GetParam();
    EXPECT_EQ(PjsAudioDev::AecInfoImpl::Format(c.pairs, c.indent), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AecInfoFormatTest,
    ::testing::Values(FormatCase{"One", {{"a", "1"}}, "", "a : 1\n"},
                      FormatCase{"Indented", {{"a", "1"}, {"bcd", "x"}}, "  ", "  a   : 1\n  bcd : x\n"},
                      FormatCase{"EqualLengths", {{"ab", ""}, {"cd", "2"}}, "", "ab : \ncd : 2\n"}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST(SBACPAecDeathTest, RefusesOtherRatesFramesAndEmptyLists)
{
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "AecTest");
    EXPECT_EXIT(SBACPAec::Create(log, 80, 0, 8000), PlatformTest::FatalEnd(),
                "GetFreq\\(\\) == sampleRate && \"SBACPAec does not support sampling frequency differ from 16k\"");
    EXPECT_EXIT(
        {
            auto aec = SBACPAec::Create(log, 320, 0, 16000);
            std::vector<short> frame(320);
            NyDsp::RawFrame<short> raw(frame.data(), 320);
            aec->ProcessMicFrame(raw);
        },
        PlatformTest::FatalEnd(), "f.m_count == SamplesPerFrame\\(\\)");
    EXPECT_EXIT(PjsAudioDev::AecInfoImpl::Format({}, ""), PlatformTest::FatalEnd(), "i != res.end\\(\\)");
}

}  // namespace
