// The names of RTCP packet types that the stream's hooks may trace.
#include <pjmedia/stream.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NameCase {
    unsigned pt;
    const char* name;  // null: no name
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.pt; }

class RtcpTypeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RtcpTypeNameTest, KnownTypesOnly)
{
    const char* name = pjsub_rtcp_type_name(GetParam().pt);
    if (GetParam().name == nullptr) {
        EXPECT_EQ(name, nullptr);
    } else {
        EXPECT_STREQ(name, GetParam().name);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, RtcpTypeNameTest,
                         ::testing::Values(NameCase{200, "Sender report"}, NameCase{201, "Recv report"},
                                           NameCase{202, "Src desc"}, NameCase{203, "BYE"}, NameCase{204, "APP"},
                                           NameCase{205, "Generic feedback"}, NameCase{206, nullptr},
                                           NameCase{207, "XR"}, NameCase{199, nullptr}, NameCase{208, nullptr},
                                           NameCase{0, nullptr}));

}  // namespace
