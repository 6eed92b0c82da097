#pragma once

#include <gtest/gtest.h>

#include <string>

namespace NyNetTest {

// A POSIX regular expression that matches text literally.
inline std::string Literal(const std::string& text)
{
    std::string re;
    for (char ch : text) {
        if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos)
            re += '\\';
        re += ch;
    }
    return re;
}

}  // namespace NyNetTest

// The statement ends the process through a failed assertion whose message starts with text: the
// fatal end exits with code 0 and writes ">>>\n" message "\n<<<" to stderr.
#define EXPECT_FATAL(statement, text)                                                             \
    do {                                                                                          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                           \
        EXPECT_EXIT(statement, ::testing::ExitedWithCode(0),                                      \
                    ::NyNetTest::Literal(std::string(">>>\n") + (text)));                         \
    } while (false)
