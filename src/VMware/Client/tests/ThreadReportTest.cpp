/*
 * Checks Tracker's startup text built from fixed thread ids, and that the tracker logs a worker
 * thread's begin and end. FixedSnapshot answers ThreadCount and ThreadId from the ids it was
 * given, in order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Platform/WinImpl/ProcSnapshot.h"
#include "ProtoTestSupport.h"
#include "Utils/ThreadNames.h"
#include "VMware/Client/ThreadReport.h"

namespace {

class FixedSnapshot final : public Platform::IProcSnapshot {
public:
    explicit FixedSnapshot(std::vector<std::uint32_t> ids) : m_ids(std::move(ids)) {}
    std::size_t ThreadCount() const override { return m_ids.size(); }
    std::uint32_t ThreadId(std::size_t index) const override { return m_ids.at(index); }

private:
    std::vector<std::uint32_t> m_ids;
};

TEST(ThreadReport, StartupTextSplitsNamedFromUnnamedThreads)
{
    // Ids far above any real thread's.
    Utils::ThreadNames::Instance().Register(4194242, "main-like");
    // Unnamed ids keep snapshot order. A named id of 7 digits already fills the width of 6, so it
    // gets no padding.
    EXPECT_EQ("Threads: user 1, system 3\n system: 4194210, 4194211, 4194212\n4194242: main-like",
              VMware::Client::Tracker::ReportText(FixedSnapshot({4194210, 4194211, 4194242, 4194212})));
    Utils::ThreadNames::Instance().Unregister(4194242);
    // An empty snapshot gives the fixed text instead of a count of zero.
    EXPECT_EQ("no thread info", VMware::Client::Tracker::ReportText(FixedSnapshot({})));
}

TEST(ThreadReport, ThreadBeginAndEndAreLogged)
{
    ProtoTest::LogCapture capture;
    VMware::Client::Tracker::Instance();
    EXPECT_EQ(1u, capture.Matching("startup: Threads: user").size());
    // Creating and joining a thread yields one begin and one end event.
    ProtoTest::TestThread worker("Worker");
    worker.Join();
    EXPECT_TRUE(capture.WaitFor("Threads|Info|begin id "));
    EXPECT_TRUE(capture.WaitFor("Threads|Info|end id "));
}

}  // namespace
