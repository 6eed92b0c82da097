// Media port helpers and format accessors.
#include "CoreTestEnv.h"

using namespace CoreTest;

namespace {

// One row: clock rate, channel count, samples per frame passed to init, expected frame time in
// microseconds, and samples per frame expected back.
struct PortCase {
    unsigned clock;
    unsigned channels;
    unsigned spf;
    unsigned usec;
    unsigned spfBack;   // samples per frame read back from the format
};

// Labels each row in test output as clock x channels / spf.
std::ostream& operator<<(std::ostream& os, const PortCase& c)
{
    return os << c.clock << "x" << c.channels << "/" << c.spf;
}

class PortInfoTest : public ::testing::TestWithParam<PortCase> {};

TEST_P(PortInfoTest, DescribesL16Audio)
{
    const PortCase& c = GetParam();
    char name[] = "player";
    pj_str_t n = pj_str(name);
    pjmedia_port_info info;
    // 16 bits per sample; signature 5376 is passed in and expected back unchanged.
    ASSERT_EQ(pjmedia_port_info_init(&info, &n, 5376, c.clock, c.channels, 16, c.spf), PJ_SUCCESS);
    // The info points at the caller's buffer and does not copy the name.
    EXPECT_EQ(info.name.ptr, name) << "the name is kept by pointer";
    EXPECT_EQ(info.signature, 5376u);
    EXPECT_EQ(info.dir, PJMEDIA_DIR_ENCODING_DECODING);
    EXPECT_EQ(info.fmt.id, static_cast<pj_uint32_t>(PJMEDIA_FORMAT_L16));
    EXPECT_EQ(info.fmt.type, PJMEDIA_TYPE_AUDIO);
    EXPECT_EQ(info.fmt.detail_type, PJMEDIA_FORMAT_DETAIL_AUDIO);
    // Frame time is spf * 1000000 / (clock * channels). For example 160 * 1000000 / 8000 = 20000,
    // and 1764 * 1000000 / 88200 = 20000.
    EXPECT_EQ(info.fmt.det.aud.frame_time_usec, c.usec);
    EXPECT_EQ(PJMEDIA_PIA_SRATE(&info), c.clock);
    EXPECT_EQ(PJMEDIA_PIA_CCNT(&info), c.channels);
    EXPECT_EQ(PJMEDIA_PIA_BITS(&info), 16u);
    // 16-bit samples: for example 8000 * 1 * 16 = 128000.
    EXPECT_EQ(PJMEDIA_PIA_AVG_BPS(&info), c.clock * c.channels * 16);
    // Derived back from the frame time: 20000 * 8000 / 1000000 = 160.
    EXPECT_EQ(PJMEDIA_PIA_SPF(&info), c.spfBack);
    // The packet time is the frame time in whole milliseconds: 20000 becomes 20.
    EXPECT_EQ(PJMEDIA_PIA_PTIME(&info), c.usec / 1000);
}

// In the last row, 220 * 1000000 / 11025 = 19954.6, truncated to 19954; then 19954 * 11025 /
// 1000000 = 219.99, truncated to 219.
INSTANTIATE_TEST_SUITE_P(Formats, PortInfoTest, ::testing::Values(
    PortCase{8000, 1, 160, 20000, 160},
    PortCase{16000, 1, 320, 20000, 320},
    PortCase{16000, 1, 160, 10000, 160},
    PortCase{44100, 2, 1764, 20000, 1764},
    PortCase{48000, 2, 1920, 20000, 1920},
    PortCase{11025, 1, 220, 19954, 219}));   // not a whole number of microseconds: one sample lost

TEST(PortTest, InfoInitRefusesZeroRateOrChannels)
{
    pjmedia_port_info info;
    // A zero clock rate or a zero channel count is refused with PJ_EINVAL.
    EXPECT_EQ(pjmedia_port_info_init(&info, nullptr, 0, 0, 1, 16, 160), PJ_EINVAL);
    EXPECT_EQ(pjmedia_port_info_init(&info, nullptr, 0, 8000, 0, 16, 160), PJ_EINVAL);
}

pj_status_t CountingPut(pjmedia_port *port, pjmedia_frame *)
{
    // Counts calls in the port's own ldata slot, so the test can see that put_frame reached this
    // op.
    ++port->port_data.ldata;
    return PJ_SUCCESS;
}

pj_status_t DestroyReturns(pjmedia_port *)
{
    return PJ_EBUSY;
}

TEST(PortTest, CallsGoToTheOpsThatExist)
{
    // The zero-filled port has no ops. get_frame returns PJ_EINVALIDOP and marks the frame empty
    // (type NONE, size 0); put_frame is refused the same way; destroy with no on_destroy succeeds.
    pjmedia_port port = {};
    pjmedia_frame frame = {};
    frame.type = PJMEDIA_FRAME_TYPE_AUDIO;
    frame.size = 10;
    EXPECT_EQ(pjmedia_port_get_frame(&port, &frame), PJ_EINVALIDOP);
    EXPECT_EQ(frame.type, PJMEDIA_FRAME_TYPE_NONE);
    EXPECT_EQ(frame.size, 0u);
    EXPECT_EQ(pjmedia_port_put_frame(&port, &frame), PJ_EINVALIDOP);
    EXPECT_EQ(pjmedia_port_destroy(&port), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_port_destroy(nullptr), PJ_EINVAL);

    port.put_frame = &CountingPut;
    port.on_destroy = &DestroyReturns;
    EXPECT_EQ(pjmedia_port_put_frame(&port, &frame), PJ_SUCCESS);
    EXPECT_EQ(port.port_data.ldata, 1);
    // Destroy passes on_destroy's status through unchanged.
    EXPECT_EQ(pjmedia_port_destroy(&port), PJ_EBUSY);
}

TEST(PortTest, MediaTypeNames)
{
    EXPECT_STREQ(pjmedia_type_name(PJMEDIA_TYPE_AUDIO), "audio");
    pj_str_t video = Str("video");
    EXPECT_EQ(pjmedia_get_type(&video), PJMEDIA_TYPE_VIDEO);
    // "Audio" with a capital letter gives UNKNOWN, so type names match case-sensitively.
    pj_str_t other = Str("Audio");
    EXPECT_EQ(pjmedia_get_type(&other), PJMEDIA_TYPE_UNKNOWN);
}

} // namespace
