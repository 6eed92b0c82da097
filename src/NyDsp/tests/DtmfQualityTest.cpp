// DTMF quality against an independent implementation: the spandsp library generates digits for
// our detector and decodes our generator. Figures are printed beside their goals.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <spandsp.h>

#include "NyDsp/DtmfDetector.h"
#include "NyDsp/DtmfGenerator.h"
#include "NyDsp/DtmfTables.h"
#include "NyDsp/tests/SyntheticAudio.h"

namespace {

const std::string kAllDigits = "123A456B789C*0#D";

// Feeds one sample at a time and appends whatever the detector hands out after each, so digits
// come out in the order they are found.
std::string Detect(const std::vector<short>& x, bool special)
{
    NyDsp::DtmfDetectorProfile profile;
    profile.special = special;
    NyDsp::DtmfDetector detector(profile);
    std::string found;
    for (short s : x) {
        detector.PutSample(s);
        found += detector.TakeDetected();
    }
    return found;
}

// Our generator at the engine's timing (tone 180 ms, pause 40 ms).
std::vector<short> OurDigits(const std::string& digits, int power, bool special)
{
    NyDsp::DtmfGeneratorProfile profile;
    profile.power = power;
    profile.special = special;
    NyDsp::DtmfGenerator generator(profile);
    generator.Add(digits);
    // 4000 zero samples (half a second) lead in, and the same follow, so the detector sees clean
    // silence around the digits.
    std::vector<short> x(4000, 0);
    while (generator.SamplesLeft() > 0)
        x.push_back(static_cast<short>(generator.NextSample()));
    x.resize(x.size() + 4000, 0);
    return x;
}

// spandsp's DTMF transmitter for the standard table, its tone generator for the special one;
// level in dBm0 per tone, 60 ms on and 60 ms off.
std::vector<short> PeerDigits(const std::string& digits, int level, bool special)
{
    std::vector<short> x(4000, 0);
    // spandsp fills this buffer 160 samples (20 ms) at a time; each loop copies the n samples
    // returned until the call returns 0.
    std::vector<int16_t> buffer(160);
    if (!special) {
        dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
        // The level applies to each tone, with a twist of 0 so both tones carry the same level.
        dtmf_tx_set_level(tx, level, 0);
        dtmf_tx_set_timing(tx, 60, 60);
        dtmf_tx_put(tx, digits.c_str(), static_cast<int>(digits.size()));
        for (int n; (n = dtmf_tx(tx, buffer.data(), static_cast<int>(buffer.size()))) > 0;)
            x.insert(x.end(), buffer.begin(), buffer.begin() + n);
        dtmf_tx_free(tx);
    } else {
        for (char digit : digits) {
            // kAllDigits is laid out four per row, so index / 4 picks the row tone and index % 4
            // the column tone.
            const int index = static_cast<int>(kAllDigits.find(digit));
            // Each digit gets its own descriptor, played once as 60 ms of both tones then 60 ms
            // off, and freed before the next digit.
            tone_gen_descriptor_t* desc = tone_gen_descriptor_init(
                nullptr, NyDsp::kSpecialDtmfTones.rows[index / 4], level, NyDsp::kSpecialDtmfTones.cols[index % 4],
                level, 60, 60, 0, 0, 0);
            tone_gen_state_t* gen = tone_gen_init(nullptr, desc);
            for (int n; (n = tone_gen(gen, buffer.data(), static_cast<int>(buffer.size()))) > 0;)
                x.insert(x.end(), buffer.begin(), buffer.begin() + n);
            tone_gen_free(gen);
            tone_gen_descriptor_free(desc);
        }
    }
    x.resize(x.size() + 4000, 0);
    return x;
}

struct LevelCase {
    bool special;
    bool peerGenerator;
};

// Gives gtest a readable description of each parameter instead of a raw byte dump.
void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << (c.special ? "special" : "standard") << (c.peerGenerator ? " from spandsp" : " from ours");
}

class DtmfAllDigitsTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(DtmfAllDigitsTest, AllSixteenDigitsAreFoundOnceInOrderFromMinus10ToMinus32Dbm0)
{
    const LevelCase& c = GetParam();
    std::string figures;
    // Twelve levels from -10 to -32 dBm0 in 2 dB steps; each level gets a fresh signal and a fresh
    // detector.
    for (int level = -10; level >= -32; level -= 2) {
        const std::vector<short> x =
            c.peerGenerator ? PeerDigits(kAllDigits, level, c.special) : OurDigits(kAllDigits, level, c.special);
        const std::string found = Detect(x, c.special);
        EXPECT_EQ(found, kAllDigits) << "at " << level << " dBm0";
        // A level that passes shows as 16/16; otherwise the digits actually found are printed in
        // quotes.
        figures += " " + std::to_string(level) + ":" + (found == kAllDigits ? "16/16" : "'" + found + "'");
    }
    std::printf("[ FIGURE   ] %s table from %s, digits found per level (goal 16/16 in order):%s\n",
                c.special ? "special" : "standard", c.peerGenerator ? "spandsp" : "our generator", figures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Generators, DtmfAllDigitsTest,
                         ::testing::Values(LevelCase{false, false}, LevelCase{true, false}, LevelCase{false, true},
                                           LevelCase{true, true}),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                             return std::string(info.param.special ? "Special" : "Standard") +
                                    (info.param.peerGenerator ? "FromSpandsp" : "FromOurGenerator");
                         });

// Receive callback for spandsp: user is the std::string that collects the decoded digits.
void CollectPeerDigits(void* user, const char* digits, int len)
{
    static_cast<std::string*>(user)->append(digits, static_cast<std::size_t>(len));
}

TEST(DtmfQuality, SpandspDecodesOurGenerator)
{
    std::string figures;
    for (int level = -10; level >= -32; level -= 2) {
        // Only the standard table is checked here, since the spandsp receiver is set up with its
        // default digits.
        const std::vector<short> x = OurDigits(kAllDigits, level, false);
        std::string found;
        dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, &CollectPeerDigits, &found);
        // The whole signal goes to the receiver in one call, and the state is freed before the
        // result is checked.
        dtmf_rx(rx, x.data(), static_cast<int>(x.size()));
        dtmf_rx_free(rx);
        EXPECT_EQ(found, kAllDigits) << "at " << level << " dB";
        figures += " " + std::to_string(level) + ":" + (found == kAllDigits ? "16/16" : "'" + found + "'");
    }
    std::printf("[ FIGURE   ] spandsp's receiver on our generator, digits per level (goal 16/16):%s\n",
                figures.c_str());
}

struct FalseCase {
    const char* name;
    bool music;
    double seconds;
    std::uint32_t seed;
};

void PrintTo(const FalseCase& c, std::ostream* os)
{
    *os << c.name;
}

class DtmfTalkOffTest : public ::testing::TestWithParam<FalseCase> {};

TEST_P(DtmfTalkOffTest, NoDigitInSpeechOrMusicFromMinus30ToMinus10Dbfs)
{
    const FalseCase& c = GetParam();
    // Generation and detection are timed separately, so the speed figure covers only the two
    // detectors.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<short> x = c.music ? NyDspTest::MakeMusicLike(c.seconds, -30, -10, c.seed)
                                         : NyDspTest::MakeSpeechLike(c.seconds, -30, -10, c.seed);
    const auto made = std::chrono::steady_clock::now();
    const std::string standard = Detect(x, false);
    const std::string special = Detect(x, true);
    const auto done = std::chrono::steady_clock::now();
    // The speed factor divides the audio's duration by the time both detectors took together, e.g.
    // 600 s of audio in 6 s gives 100 x.
    const double detectSeconds = std::chrono::duration<double>(done - made).count();
    std::printf("[ FIGURE   ] %s, %.0f s at -30..-10 dBFS: %zu standard and %zu special digits (goal 0); "
                "made in %.2f s, both detectors %.1f x faster than real time\n",
                c.music ? "music-like" : "speech-like", c.seconds, standard.size(), special.size(),
                std::chrono::duration<double>(made - start).count(), c.seconds / detectSeconds);
    // Talk-off: any digit found in either table counts as a false detection.
    EXPECT_EQ(standard, "");
    EXPECT_EQ(special, "");
}

INSTANTIATE_TEST_SUITE_P(Audio, DtmfTalkOffTest,
                         ::testing::Values(FalseCase{"SpeechTenMinutes", false, 600, 17},
                                           FalseCase{"MusicFiveMinutes", true, 300, 29}),
                         [](const ::testing::TestParamInfo<FalseCase>& info) { return std::string(info.param.name); });

}  // namespace
