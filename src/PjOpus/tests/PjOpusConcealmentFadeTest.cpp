// When the fade of a loss begins, fed concealed frames made here: libopus's own concealment does
// not grow on its own reliably enough to show it at a stream.
#include "PjOpus/ConcealmentFade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr unsigned kSpf = 960;  // 20 ms at 48 kHz, mono

// 20 ms of a 700 Hz tone (whole periods) at a peak level.
std::vector<short> Frame(double peakDb)
{
    std::vector<short> out(kSpf);
    const double amp = 32767 * std::pow(10.0, peakDb / 20);
    for (unsigned i = 0; i < kSpf; ++i)
        out[i] = static_cast<short>(std::lround(amp * std::sin(2 * M_PI * 700 * i / 48000)));
    return out;
}

int Peak(const std::vector<short>& pcm)
{
    int peak = 0;
    for (short v : pcm)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

struct FadeCase {
    const char* m_name;
    double m_decodedDb;            // the frame decoded before the loss
    std::vector<double> m_lostDb;  // libopus's concealment of each lost frame
    unsigned m_firstFaded;         // 1-based; 0: none
};

void PrintTo(const FadeCase& c, std::ostream* os) { *os << c.m_name; }

class ConcealmentFadeStart : public ::testing::TestWithParam<FadeCase> {};

// libopus's frames pass as they are until the fade begins: at a concealed frame more than 1 dB
// louder than the one before and above -60 dBFS, else past 100 ms. From there each is quieter than
// libopus made it.
TEST_P(ConcealmentFadeStart, AtTheFirstGrowingFrameOrPastOneHundredMs)
{
    const FadeCase& c = GetParam();
    PjOpus::ConcealmentFade fade(kSpf, 1);
    std::vector<short> decoded = Frame(c.m_decodedDb);
    fade.Decoded(decoded.data(), kSpf);
    unsigned firstFaded = 0;
    for (unsigned k = 1; k <= c.m_lostDb.size(); ++k) {
        const std::vector<short> concealed = Frame(c.m_lostDb[k - 1]);
        std::vector<short> heard = concealed;
        fade.Concealed(heard.data(), kSpf);
        if (firstFaded == 0 && heard != concealed)
            firstFaded = k;
        if (firstFaded != 0) {
            EXPECT_LT(Peak(heard), Peak(concealed)) << "lost frame " << k;
        }
    }
    EXPECT_EQ(firstFaded, c.m_firstFaded);
    EXPECT_EQ(fade.Fading(), c.m_firstFaded != 0);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ConcealmentFadeStart,
    ::testing::Values(FadeCase{"Decays", -10, {-10, -11, -12, -13, -14, -15, -16}, 6},
                      FadeCase{"KeptFor100Ms", -10, {-10, -11, -12, -13, -14}, 0},
                      FadeCase{"GrowsAtTheThird", -10, {-12, -13, -11.5, -12, -13}, 3},
                      FadeCase{"GrowsAtTheSecond", -10, {-20, -17, -17, -17}, 2},
                      FadeCase{"GrowsByHalfADecibel", -20, {-20, -19.5, -19, -18.5, -18, -17.5}, 6},
                      FadeCase{"GrowsBelowMinus60", -80, {-80, -75, -70, -66, -64, -63}, 6},
                      FadeCase{"FirstLouderThanTheDecoded", -30, {-10, -11, -12}, 0}),
    [](const ::testing::TestParamInfo<FadeCase>& info) { return std::string(info.param.m_name); });

}  // namespace
