#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Platform/WinImpl/TestItems.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(WinHeapTestItemTest, ThreeStepsEachWaitingForALine)
{
    std::istringstream in("\n\n\n");
    std::ostringstream out;
    EXPECT_EQ(Platform::WinHeapTestItem(in, out), 0);
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("allocated 512.0K x 1000 via ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].substr(lines[0].size() - 11), "AllocCRT...");
    EXPECT_EQ(lines[1], "Half free...");
    EXPECT_EQ(lines[2], "Full free...");
    // Every pause took its line.
    EXPECT_TRUE(in.eof() || in.peek() == std::char_traits<char>::eof());
}

TEST(WinExceptionsTestItemTest, FourLines)
{
    std::ostringstream out;
    EXPECT_EQ(Platform::WinExceptionsTestItem(out), 0);
    const std::vector<std::string> lines = Lines(out.str());
    ASSERT_EQ(lines.size(), 4u) << out.str();
    EXPECT_EQ(lines[0].rfind("Cast "), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 8), " is same");
    EXPECT_NE(lines[1].find(" -> std::exception is not same"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 1), "D");
    EXPECT_EQ(lines[3], " what: Everything is fine");
}

}  // namespace
