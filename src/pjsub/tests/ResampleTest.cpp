// Resampler: exact frame sizes for every rate pair the bridge meets, pitch and level kept; and the
// channel conversion used with it.
#include "AudioTestEnv.h"

#include "../src/internal/chan_convert.h"

using namespace AudioTest;

namespace {

// in and out are sample rates in Hz; highQuality selects the high-quality resampler, and false
// gives the "Linear" name suffix.
struct RateCase {
    unsigned in;
    unsigned out;
    unsigned channels;
    bool highQuality;
};

// Used by PrintToStringParamName to name each case, for example "8000to16000" or
// "48000to16000StereoLinear".
void PrintTo(const RateCase& c, std::ostream *os)
{
    *os << c.in << "to" << c.out << (c.channels == 2 ? "Stereo" : "") << (c.highQuality ? "" : "Linear");
}

class ResampleTest : public PjlibFixture, public ::testing::WithParamInterface<RateCase> {
protected:
    void SetUp() override
    {
        PjlibFixture::SetUp();
        m_pool = pj_pool_create(Factory(), "resample", 1024, 1024, nullptr);
    }
    void TearDown() override
    {
        pj_pool_release(m_pool);
        PjlibFixture::TearDown();
    }
    pj_pool_t *m_pool = nullptr;
};

TEST_P(ResampleTest, TenMillisecondFramesKeepPitchAndLevel)
{
    const RateCase& c = GetParam();
    // 10 ms frames (441 samples per channel at 44.1 kHz).
    const unsigned inFpc = c.in / 100, outFpc = c.out / 100;
    pjmedia_resample *r = nullptr;
    // The frame size passed in counts samples across all channels, which is why it is inFpc times
    // channels.
    ASSERT_EQ(pjmedia_resample_create(m_pool, c.highQuality, PJ_TRUE, c.channels, c.in, c.out, inFpc * c.channels, &r),
              PJ_SUCCESS);
    EXPECT_EQ(pjmedia_resample_get_input_size(r), inFpc * c.channels);

    // A tone below both Nyquist limits, 1 s long; left and right differ in level.
    const double hz = 1000;
    Samples mono = Tone(hz, c.in, -10, c.in);
    Samples in;
    for (pj_int16_t v : mono) {
        in.push_back(v);
        if (c.channels == 2)
            in.push_back(static_cast<pj_int16_t>(v / 2));
    }
    Samples out;
    // Sixteen guard samples past the frame hold 0x7777; if the first one is changed, the resampler
    // wrote beyond one frame.
    Samples frame(outFpc * c.channels + 16, 0x7777);
    // One hundred 10 ms frames consume exactly the one second of input.
    for (unsigned f = 0; f < 100; ++f) {
        std::fill(frame.begin(), frame.end(), 0x7777);
        pjmedia_resample_run(r, in.data() + f * inFpc * c.channels, frame.data());
        ASSERT_EQ(frame[outFpc * c.channels], 0x7777) << "wrote past the frame";
        out.insert(out.end(), frame.begin(), frame.begin() + outFpc * c.channels);
    }
    pjmedia_resample_destroy(r);

    for (unsigned ch = 0; ch < c.channels; ++ch) {
        // Only the last half second (c.out / 2 samples) of each channel is measured, leaving out
        // the start of the output.
        Samples one = Tail(Channel(out, c.channels, ch), c.out / 2);
        EXPECT_GT(Share(one, hz, c.out), 0.995) << "channel " << ch;
        // -13.01 is 3.01 dB below the -10 passed to Tone, the RMS of a sine against its peak; the
        // halved right channel sits a further 6.02 dB down.
        EXPECT_NEAR(RmsDb(one), -13.01 - (ch ? 6.02 : 0), 0.5) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTest,
                         ::testing::Values(RateCase{8000, 16000, 1, true}, RateCase{16000, 8000, 1, true},
                                           RateCase{16000, 32000, 1, true}, RateCase{32000, 16000, 1, true},
                                           RateCase{16000, 48000, 1, true}, RateCase{48000, 16000, 1, true},
                                           RateCase{32000, 48000, 1, true}, RateCase{48000, 32000, 1, true},
                                           RateCase{8000, 48000, 1, true}, RateCase{44100, 16000, 1, true},
                                           RateCase{44100, 32000, 1, true}, RateCase{44100, 48000, 2, true},
                                           RateCase{16000, 44100, 1, true}, RateCase{8000, 16000, 1, false},
                                           RateCase{48000, 16000, 2, false}),
                         ::testing::PrintToStringParamName());

TEST(ResampleArgsTest, RefusesZeroRatesAndRaggedFrames)
{
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t *pool = pj_pool_create(&cp.factory, "args", 512, 512, nullptr);
    pjmedia_resample *r = nullptr;
    // A zero input rate is refused.
    EXPECT_EQ(pjmedia_resample_create(pool, PJ_TRUE, PJ_TRUE, 1, 0, 16000, 160, &r), PJ_EINVAL);
    // 161 samples cannot be split evenly over 2 channels.
    EXPECT_EQ(pjmedia_resample_create(pool, PJ_TRUE, PJ_TRUE, 2, 8000, 16000, 161, &r), PJ_EINVAL);
    // A null pool is refused.
    EXPECT_EQ(pjmedia_resample_create(nullptr, PJ_TRUE, PJ_TRUE, 1, 8000, 16000, 160, &r), PJ_EINVAL);
    pj_pool_release(pool);
    pj_caching_pool_destroy(&cp);
}

TEST(ChannelConvertTest, AveragesDuplicatesAndWorksInPlace)
{
    Samples stereo = {100, 200, -3, 0, 32767, 32767, -32768, -32767};
    Samples mono(4);
    ASSERT_TRUE(pjsub_chan_convert(stereo.data(), 2, mono.data(), 1, 4));
    // Averages truncate toward zero without overflow: (100 + 200) / 2 = 150, (-3 + 0) / 2 = -1.5
    // gives -1, and (-32768 + -32767) / 2 = -32767.5 gives -32767.
    EXPECT_EQ(mono, (Samples{150, -1, 32767, -32767}));

    Samples inPlace = stereo;
    // Downmixing in place works because each output index is at or before the input it is read
    // from.
    ASSERT_TRUE(pjsub_chan_convert(inPlace.data(), 2, inPlace.data(), 1, 4));
    EXPECT_EQ(Samples(inPlace.begin(), inPlace.begin() + 4), mono);

    Samples grow(8);
    std::copy(mono.begin(), mono.end(), grow.begin());
    // Upmixing 4 frames in place in an 8-sample buffer must give the same result, so each mono
    // sample has to be read before its slot is overwritten.
    ASSERT_TRUE(pjsub_chan_convert(grow.data(), 1, grow.data(), 2, 4));
    EXPECT_EQ(grow, (Samples{150, 150, -1, -1, 32767, 32767, -32767, -32767}));

    Samples three(6);
    // A 2-to-3 channel conversion is not supported and returns false.
    EXPECT_FALSE(pjsub_chan_convert(stereo.data(), 2, three.data(), 3, 2));
}

} // namespace
