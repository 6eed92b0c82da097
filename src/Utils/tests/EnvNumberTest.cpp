#include "Utils/EnvNumber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace {

constexpr const char* kName = "VX_ENV_NUMBER_TEST";
constexpr int kFallback = 15000;

struct EnvCase {
    std::optional<std::string> text;  // none: the variable is unset
    int expected;
};

void PrintTo(const EnvCase& c, std::ostream* os)
{
    *os << (c.text ? ::testing::PrintToString(*c.text) : std::string("unset"));
}

class PositiveEnvIntTest : public ::testing::TestWithParam<EnvCase> {
protected:
    ~PositiveEnvIntTest() override { ::unsetenv(kName); }
};

TEST_P(PositiveEnvIntTest, TakesOnlyAPositiveDecimal)
{
    if (GetParam().text)
        ::setenv(kName, GetParam().text->c_str(), 1);
    else
        ::unsetenv(kName);
    EXPECT_EQ(Utils::PositiveEnvInt(kName, kFallback), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PositiveEnvIntTest,
    ::testing::Values(EnvCase{std::nullopt, kFallback}, EnvCase{"", kFallback}, EnvCase{"0", kFallback},
                      EnvCase{"-5", kFallback}, EnvCase{"+5", kFallback}, EnvCase{" 5", kFallback},
                      EnvCase{"5 ", kFallback}, EnvCase{"12x", kFallback}, EnvCase{"300", 300},
                      EnvCase{"1", 1}, EnvCase{"007", 7}, EnvCase{"2147483647", 2147483647},
                      EnvCase{"2147483648", kFallback}, EnvCase{"99999999999999999999", kFallback}));

}  // namespace
