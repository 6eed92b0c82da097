#pragma once

#include <gtest/gtest.h>

#include <string>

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

}  // namespace UtilsTest

// The statement fails the assertion whose message is text: the process ends with exit code 0
// and the abort text on stderr holds the message block.
#define EXPECT_ASSERTION(statement, text)                                                         \
    do {                                                                                          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                           \
        EXPECT_EXIT(statement, ::testing::ExitedWithCode(0),                                      \
                    ::UtilsTest::Literal(std::string(">>>\n") + (text) + "\n<<<"));              \
    } while (false)
