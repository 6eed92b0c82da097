// Parse and print of SDP texts as real peers send them: softphones, PBXs, desk phones, browsers.
#include "SdpCorpus.h"
#include "SdpTestHelpers.h"

#include <pjmedia/sdp.h>

#include <gtest/gtest.h>

#include <string>

using namespace SdpTest;

namespace {

class SdpRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {
protected:
    PoolFixture m_pools;
};

TEST_P(SdpRoundTripTest, PrintsWhatWasParsed)
{
    const RoundTripCase& c = GetParam();
    std::string text = CorpusInput(c);
    const std::string original = text;

    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(Parse(m_pools.Pool(), text, &sdp), PJ_SUCCESS);
    ASSERT_NE(sdp, nullptr);
    EXPECT_EQ(text, original) << "the parser wrote into its input";

    const std::string printed = Print(sdp);
    EXPECT_EQ(printed, CorpusPrinted(c));

    // The printed form is a fixed point: parsing and printing it again changes nothing.
    std::string again = printed;
    pjmedia_sdp_session* reparsed = nullptr;
    ASSERT_EQ(Parse(m_pools.Pool(), again, &reparsed), PJ_SUCCESS);
    EXPECT_EQ(Print(reparsed), printed);
}

TEST_P(SdpRoundTripTest, EveryStringPointsIntoTheInput)
{
    const RoundTripCase& c = GetParam();
    std::string text = CorpusInput(c);
    pjmedia_sdp_session* sdp = nullptr;
    ASSERT_EQ(Parse(m_pools.Pool(), text, &sdp), PJ_SUCCESS);

    const char* begin = text.data();
    const char* end = text.data() + text.size();
    auto inside = [&](const pj_str_t& s) {
        return s.slen == 0 || (s.ptr >= begin && s.ptr + s.slen <= end);
    };
    EXPECT_TRUE(inside(sdp->origin.user) && inside(sdp->origin.addr) && inside(sdp->name));
    for (unsigned i = 0; i < sdp->attr_count; ++i)
        EXPECT_TRUE(inside(sdp->attr[i]->name) && inside(sdp->attr[i]->value));
    for (unsigned m = 0; m < sdp->media_count; ++m) {
        const pjmedia_sdp_media* media = sdp->media[m];
        EXPECT_TRUE(inside(media->desc.media) && inside(media->desc.transport));
        for (unsigned f = 0; f < media->desc.fmt_count; ++f)
            EXPECT_TRUE(inside(media->desc.fmt[f]));
        for (unsigned i = 0; i < media->attr_count; ++i)
            EXPECT_TRUE(inside(media->attr[i]->name) && inside(media->attr[i]->value));
    }
}

INSTANTIATE_TEST_SUITE_P(RealWorld, SdpRoundTripTest, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

}  // namespace
