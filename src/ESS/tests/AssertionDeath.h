#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "Platform/Base/testing/FatalEnd.h"

namespace UtilsTest {

// A POSIX regular expression that matches text literally.
inline std::string Literal(const std::string& text)
{
    std::string re;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) {
            re += '\\';
        }
        re += ch;
    }
    return re;
}

// One misuse of an interface and the assertion message it must fail with.
struct ContractCase {
    const char* name;
    std::function<void()> misuse;
    const char* message;
};

inline void PrintTo(const ContractCase& c, std::ostream* os) { *os << c.name; }

inline std::string ContractCaseName(const ::testing::TestParamInfo<ContractCase>& info)
{
    return info.param.name;
}

}  // namespace UtilsTest

// The statement fails the assertion whose message is text: the process ends through the fatal end
// and the abort text on stderr holds the message block.
#define EXPECT_ASSERTION(statement, text)                                                         \
    do {                                                                                          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                           \
        EXPECT_EXIT(statement, PlatformTest::FatalEnd(),                                          \
                    ::UtilsTest::Literal(std::string(">>>\n") + (text) + "\n<<<"));              \
    } while (false)

// The same for an assertion whose message starts with text.
#define EXPECT_ASSERTION_PREFIX(statement, text)                                                  \
    do {                                                                                          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                           \
        EXPECT_EXIT(statement, PlatformTest::FatalEnd(),                                          \
                    ::UtilsTest::Literal(std::string(">>>\n") + (text)));                        \
    } while (false)
