#include "NyLogV2/DevNull.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogGroup.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/NullFormatter.h"
#include "NyLogV2/StandardTags.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Platform/WinImpl/Thread.h"
#include "TestSupport.h"
#include "Platform/Base/ThreadId.h"
#include "Utils/DebugLogFile.h"
#include "Utils/ThreadNames.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using NyLogV2::Log;
using NyLogV2::LogDirections;
using NyLogV2::LogRoot;
using NyLogV2Test::CaptureAll;
using NyLogV2Test::CaptureDevice;
using NyLogV2Test::Matching;
using NyLogV2Test::PathTagFormatter;

class LogRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogRoot::Instance().SetLevelOptions("");
        m_capture = CaptureAll();
    }
    // Directions and callbacks made by a test use its own variables: none may outlive it. The
    // next test in this process finds the start-up directions again.
    void TearDown() override
    {
        m_capture->m_onWrite = nullptr;
        NyLogV2Test::RestoreStartupDirections();
    }

    std::shared_ptr<CaptureDevice> m_capture;
};

TEST_F(LogRootTest, RecordWithoutDirectionsGoesNowhere)
{
    LogRoot::Instance().ChangeDirections([](LogDirections& dirs) { dirs.Items().clear(); });
    LogRoot::RootLog().Add(NyLogV2::TagInfo, "nowhere");
    EXPECT_TRUE(Matching(*m_capture, L"nowhere").empty());
}

TEST_F(LogRootTest, DeviceThatLogsIsQueuedNotRecursed)
{
    Log node(LogRoot::RootLog(), "Recursive");
    m_capture->m_texts.clear();
    int writes = 0;
    m_capture->m_onWrite = [&](const std::wstring& text) {
        if (text.find(L"outer") != std::wstring::npos && writes++ == 0) {
            node.Add(NyLogV2::TagInfo, "inner");
        }
    };
    node.Add(NyLogV2::TagInfo, "outer");
    const std::vector<std::wstring> expected = {L"R.Recursive|Info|outer",
                                                L"R.Recursive|Info|inner [NyLog recursive call]"};
    EXPECT_EQ(m_capture->m_texts, expected);
}

// A group's lines of active levels are records of their own, in order, and a record logged while
// the group is written comes after the whole group.
TEST_F(LogRootTest, LinesAddedTogetherAreRecordsInOrderWithNothingBetween)
{
    Log node(LogRoot::RootLog(), "Group");
    node.SetLevel(NyLogV2::LevelToMask(NyLogV2::TagInfo.GetLevel() - 1), /*recursive=*/false);
    m_capture->m_texts.clear();
    m_capture->m_onWrite = [&](const std::wstring& text) {
        if (text.find(L"first") != std::wstring::npos) {
            node.Add(NyLogV2::TagError, "inner");
        }
    };
    NyLogV2::AddAll(node, {{&NyLogV2::TagWarning, L"first"}, {&NyLogV2::TagInfo, L"off"},
                           {&NyLogV2::TagError, L"second {}"}});
    const std::vector<std::wstring> expected = {L"R.Group|Warning|first", L"R.Group|Error|second {}",
                                                L"R.Group|Error|inner [NyLog recursive call]"};
    EXPECT_EQ(m_capture->m_texts, expected);
}

// The calling thread's records wait for the outermost scope's end; another thread's do not, and a
// record more severe than Info takes what waited with it at once.
TEST_F(LogRootTest, RecordsOfAGroupScopeWaitForItsEndUnlessOneIsMoreSevereThanInfo)
{
    Log node(LogRoot::RootLog(), "Held");
    Log child(node, "Child");
    m_capture->m_texts.clear();
    {
        const NyLogV2::LogGroupScope outer(node);
        node.Add(NyLogV2::TagInfo, "one");
        {
            const NyLogV2::LogGroupScope inner(child);
            NyLogV2::AddAll(child, {{&NyLogV2::TagInfo, L"two"}, {&NyLogV2::TagInfo, L"three"}});
        }
        EXPECT_TRUE(m_capture->m_texts.empty());
        std::thread([&] { node.Add(NyLogV2::TagInfo, "elsewhere"); }).join();
        EXPECT_EQ(m_capture->m_texts, std::vector<std::wstring>{L"R.Held|Info|elsewhere"});
        node.Add(NyLogV2::TagWarning, "warned");
        node.Add(NyLogV2::TagInfo, "four");
        const std::vector<std::wstring> beforeTheEnd = {L"R.Held|Info|elsewhere", L"R.Held|Info|one",
                                                        L"R.Held.Child|Info|two", L"R.Held.Child|Info|three",
                                                        L"R.Held|Warning|warned"};
        EXPECT_EQ(m_capture->m_texts, beforeTheEnd);
    }
    ASSERT_EQ(m_capture->m_texts.size(), 6u);
    EXPECT_EQ(m_capture->m_texts.back(), L"R.Held|Info|four");
}

// The root keeps its lines from write to write: each text is its own record's, whatever longer or
// more numerous lines came before it.
TEST_F(LogRootTest, EachWrittenTextIsItsOwnRecordsWhateverWasWrittenBefore)
{
    Log node(LogRoot::RootLog(), "Reuse");
    m_capture->m_texts.clear();
    const std::wstring huge(5000, L'h');
    NyLogV2::AddAll(node, {{&NyLogV2::TagInfo, std::wstring(300, L'a')}, {&NyLogV2::TagInfo, L"b"},
                           {&NyLogV2::TagInfo, huge}});
    node.Add(NyLogV2::TagInfo, "c");
    NyLogV2::AddAll(node, {{&NyLogV2::TagInfo, L""}, {&NyLogV2::TagInfo, L"dd"}});
    node.Add(NyLogV2::TagInfo, huge.c_str());
    NyLogV2::AddAll(node, {{&NyLogV2::TagInfo, L"e"}});
    const std::vector<std::wstring> expected = {
        L"R.Reuse|Info|" + std::wstring(300, L'a'), L"R.Reuse|Info|b", L"R.Reuse|Info|" + huge, L"R.Reuse|Info|c",
        L"R.Reuse|Info|",  L"R.Reuse|Info|dd", L"R.Reuse|Info|" + huge, L"R.Reuse|Info|e"};
    EXPECT_EQ(m_capture->m_texts, expected);
}

TEST_F(LogRootTest, ThirtyTwoQueuedRecordsPass)
{
    Log node(LogRoot::RootLog(), "Budget");
    int left = 32;
    m_capture->m_onWrite = [&](const std::wstring&) {
        if (left-- > 0) {
            node.Add(NyLogV2::TagInfo, "again");
        }
    };
    node.Add(NyLogV2::TagInfo, "start");
    EXPECT_EQ(Matching(*m_capture, L"again [NyLog recursive call]").size(), 32u);
}

using LogRootDeathTest = LogRootTest;

TEST_F(LogRootDeathTest, ThirtyThirdQueuedRecordStops)
{
    EXPECT_EXIT(
        {
            Log node(LogRoot::RootLog(), "Endless");
            m_capture->m_onWrite = [&](const std::wstring&) { node.Add(NyLogV2::TagInfo, "again"); };
            node.Add(NyLogV2::TagInfo, "start");
        },
        PlatformTest::FatalEnd(), "maxCounter > 0");
}

TEST_F(LogRootDeathTest, DuplicateOrInvalidDirectionStops)
{
    EXPECT_EXIT(
        {
            LogDirections dirs;
            dirs.Add({"a", std::make_shared<NyLogV2::NullFormatter>(), std::make_shared<NyLogV2::DevNull>()});
            dirs.Add({"a", std::make_shared<NyLogV2::NullFormatter>(), std::make_shared<NyLogV2::DevNull>()});
        },
        PlatformTest::FatalEnd(), "Dublicate direction: a");
    EXPECT_EXIT(LogDirections().Add({"", std::make_shared<NyLogV2::NullFormatter>(), std::make_shared<NyLogV2::DevNull>()}),
                PlatformTest::FatalEnd(), "dir.Valid\\(\\)");
    EXPECT_EXIT(LogDirections().Add({"b", nullptr, std::make_shared<NyLogV2::DevNull>()}), PlatformTest::FatalEnd(),
                "dir.Valid\\(\\)");
}

TEST_F(LogRootTest, ThrowingDeviceLeavesTheRootUsable)
{
    Log node(LogRoot::RootLog(), "Throwing");
    bool fail = true;
    m_capture->m_onWrite = [&](const std::wstring&) {
        if (fail) {
            fail = false;
            throw std::runtime_error("device failed");
        }
    };
    EXPECT_THROW(node.Add(NyLogV2::TagInfo, "first"), std::runtime_error);
    node.Add(NyLogV2::TagInfo, "second");
    EXPECT_EQ(Matching(*m_capture, L"R.Throwing|Info|second").size(), 1u);
    EXPECT_TRUE(Matching(*m_capture, L"recursive call").empty());
}

TEST_F(LogRootTest, ADeviceFailingAtAGroupScopesEndReachesTheCallerAndTheRootGoesOn)
{
    Log node(LogRoot::RootLog(), "HeldThrowing");
    bool fail = true;
    m_capture->m_onWrite = [&](const std::wstring&) {
        if (fail) {
            fail = false;
            throw std::runtime_error("device failed");
        }
    };
    EXPECT_THROW(
        {
            const NyLogV2::LogGroupScope group(node);
            node.Add(NyLogV2::TagInfo, "held");
        },
        std::runtime_error);
    node.Add(NyLogV2::TagInfo, "after");
    EXPECT_EQ(Matching(*m_capture, L"R.HeldThrowing|Info|after").size(), 1u);
}

TEST_F(LogRootTest, HeadersGoOnlyToNewDevices)
{
    auto formatter = std::make_shared<PathTagFormatter>();
    formatter->m_header = L"HEADER";
    LogRoot::Instance().ChangeDirections([&](LogDirections& dirs) {
        dirs.Items().clear();
        dirs.Add({"first", formatter, m_capture});
    });
    // No header: the device stayed. Only the switch record.
    EXPECT_EQ(m_capture->m_texts.size(), 1u);
    EXPECT_TRUE(Matching(*m_capture, L"HEADER").empty());

    auto fresh = std::make_shared<CaptureDevice>();
    LogRoot::Instance().ChangeDirections([&](LogDirections& dirs) {
        dirs.Items().clear();
        dirs.Add({"renamed", std::make_shared<PathTagFormatter>(), m_capture});
        dirs.Add({"fresh", formatter, fresh});
    });
    ASSERT_GE(fresh->m_texts.size(), 2u);
    EXPECT_EQ(fresh->m_texts[0], L"HEADER");
    EXPECT_TRUE(Matching(*m_capture, L"HEADER").empty());
    const auto switched = Matching(*fresh, L"R|LogInfo|Log directins switch\nbefore:\nid 'first'; formatter "
                                           L"PathTagFormatter; device CaptureDevice\nafter:\nid 'renamed'; formatter "
                                           L"PathTagFormatter; device CaptureDevice\nid 'fresh'; formatter "
                                           L"PathTagFormatter; device CaptureDevice");
    EXPECT_EQ(switched.size(), 1u);
}

TEST_F(LogRootTest, FailingEditorChangesNothing)
{
    EXPECT_THROW(LogRoot::Instance().ChangeDirections([](LogDirections& dirs) {
        dirs.Items().clear();
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    LogRoot::RootLog().Add(NyLogV2::TagInfo, "still here");
    EXPECT_EQ(Matching(*m_capture, L"R|Info|still here").size(), 1u);
}

TEST_F(LogRootTest, RootRecordsPassWhateverTheMask)
{
    ASSERT_TRUE(LogRoot::Instance().SetLevelOptions("R = 0"));
    LogRoot::Instance().PutRootRecord(NyLogV2::TagLogTrace, "root own");
    LogRoot::RootLog().Add(NyLogV2::TagImportant, "node record");
    EXPECT_EQ(Matching(*m_capture, L"R|LogTrace|root own").size(), 1u);
    EXPECT_TRUE(Matching(*m_capture, L"node record").empty());
}

// Keeps a copy of every record it is given.
class KeepRecords final : public NyLogV2::IFormatter {
public:
    explicit KeepRecords(std::vector<NyLogV2::LogRecord>& r) : m_r(r) {}
    std::wstring Format(const NyLogV2::LogRecord& rec) override
    {
        m_r.push_back(rec);
        return {};
    }
    std::wstring Header() override { return {}; }
    std::wstring Describe() override { return {}; }

    static void KeepAll(std::vector<NyLogV2::LogRecord>& records)
    {
        LogRoot::Instance().ChangeDirections([&](LogDirections& dirs) {
            dirs.Items().clear();
            dirs.Add({"keep", std::make_shared<KeepRecords>(records), std::make_shared<NyLogV2::DevNull>()});
        });
        records.clear();
    }

private:
    std::vector<NyLogV2::LogRecord>& m_r;
};

TEST_F(LogRootTest, RecordCarriesThreadIdAndName)
{
    std::vector<NyLogV2::LogRecord> records;
    KeepRecords::KeepAll(records);
    std::thread([] { LogRoot::RootLog().Add(NyLogV2::TagInfo, "unnamed thread"); }).join();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(*records[0].m_threadName, "");
    EXPECT_NE(records[0].m_threadId, 0u);
    EXPECT_NE(records[0].m_threadId, static_cast<std::uint32_t>(Platform::Thread::GetCurrentThreadID()));
    EXPECT_EQ(records[0].m_path, "R");
    EXPECT_EQ(records[0].m_level, 7);
}

// A thread's records carry the name it has when each is made: before it is named, while it is, and
// after its name is gone; the name of another thread named meanwhile changes nothing.
TEST_F(LogRootTest, RecordsCarryTheThreadsNameOfTheirMoment)
{
    std::vector<NyLogV2::LogRecord> records;
    KeepRecords::KeepAll(records);
    std::thread([] {
        Utils::ThreadNames& names = Utils::ThreadNames::Instance();
        const Platform::ThreadId id = Platform::GetCurrentThreadId();
        LogRoot::RootLog().Add(NyLogV2::TagInfo, "before");
        names.Register(id, "Named");
        LogRoot::RootLog().Add(NyLogV2::TagInfo, "named");
        std::thread([&] {
            names.Register(Platform::GetCurrentThreadId(), "Other");
            names.Unregister(Platform::GetCurrentThreadId());
        }).join();
        NyLogV2::AddAll(LogRoot::RootLog(), {{&NyLogV2::TagInfo, L"still"}});
        names.Unregister(id);
        LogRoot::RootLog().Add(NyLogV2::TagInfo, "after");
    }).join();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(*records[0].m_threadName, "");
    EXPECT_EQ(*records[1].m_threadName, "Named");
    EXPECT_EQ(*records[2].m_threadName, "Named");
    EXPECT_EQ(*records[3].m_threadName, "");
}

TEST_F(LogRootTest, DebugLogLinesBecomeRecords)
{
    Utils::WriteDebugLogA("debug line", false);
    EXPECT_EQ(Matching(*m_capture, L"R.UtilsDebugLog|Info|debug line").size(), 1u);
}

}  // namespace
