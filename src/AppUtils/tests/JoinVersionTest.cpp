#include "AppUtils/JoinVersion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct VersionCase {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t build;
    const wchar_t* text;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.major << "." << c.minor; }

class JoinVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(JoinVersionTest, MajorDotMinorWithoutTheBuild)
{
    Platform::OsVersionReader os{Platform::OsVersionReader::EmptyTag{}};
    os.m_major = GetParam().major;
    os.m_minor = GetParam().minor;
    os.m_build = GetParam().build;
    EXPECT_EQ(AppUtils::JoinVersion(os), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Records, JoinVersionTest,
                         ::testing::Values(VersionCase{10, 0, 19045, L"10.0"}, VersionCase{6, 1, 7601, L"6.1"},
                                           VersionCase{0, 0, 0, L"0.0"}, VersionCase{6, 12, 0, L"6.12"},
                                           VersionCase{4294967295u, 4294967295u, 1, L"4294967295.4294967295"}));

}  // namespace
