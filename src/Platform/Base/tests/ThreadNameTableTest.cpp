#include <gtest/gtest.h>

#include <thread>

#include "Platform/Base/ThreadId.h"
#include "Platform/Base/ThreadNameTable.h"

namespace {

TEST(ThreadNameTableTest, NamesComeAndGoOncePerId)
{
    constexpr Platform::ThreadId kId = 7001;
    EXPECT_EQ(Platform::DescribeThread(kId), "7001");
    EXPECT_TRUE(Platform::AddThreadName(kId, "Net/main"));
    EXPECT_FALSE(Platform::AddThreadName(kId, "other"));
    EXPECT_EQ(Platform::GetThreadName(kId), "Net/main");
    EXPECT_EQ(Platform::DescribeThread(kId), "Net/main (7001)");
    EXPECT_TRUE(Platform::RemoveThreadName(kId));
    EXPECT_FALSE(Platform::RemoveThreadName(kId));
    EXPECT_EQ(Platform::GetThreadName(kId), "");
}

TEST(ThreadIdTest, EachThreadHasItsOwnId)
{
    const Platform::ThreadId mine = Platform::GetCurrentThreadId();
    Platform::ThreadId other = 0;
    std::thread([&] { other = Platform::GetCurrentThreadId(); }).join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(other, 0u);
    EXPECT_NE(mine, other);
    EXPECT_EQ(Platform::GetCurrentThreadId(), mine);
}

}  // namespace
