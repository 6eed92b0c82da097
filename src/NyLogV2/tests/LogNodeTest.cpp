#include "ESS/ToWide.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/StandardTags.h"
#include "NyLogV2/Stream.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using NyLogV2::CtorMode;
using NyLogV2::Log;
using NyLogV2::LogRoot;
using NyLogV2Test::CaptureAll;
using NyLogV2Test::Matching;

class LogNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogRoot::Instance().SetLevelOptions("");
        m_capture = CaptureAll();
    }

    std::shared_ptr<NyLogV2Test::CaptureDevice> m_capture;
};

class TagPacket : public NyLogV2::UserTag {};
class TrackingTag : public NyLogV2::UserTag {};
class Tag : public NyLogV2::UserTag {};
class Tagline : public NyLogV2::UserTag {};

TEST_F(LogNodeTest, ChildPathAndConstructionRecord)
{
    Log node(LogRoot::RootLog(), "Net-1 a:b");
    EXPECT_EQ(node.GetPath(), "R.Net-1 a:b");
    const auto ctor = Matching(*m_capture, L"R.Net-1 a:b|LogInfo|ctor(");
    ASSERT_EQ(ctor.size(), 1u);
    EXPECT_NE(ctor[0].find(L"), lev '32]' inherited"), std::wstring::npos) << ctor[0];
}

TEST_F(LogNodeTest, UniqueNameConflictGetsErrSuffixAndIsLogged)
{
    Log parent(LogRoot::RootLog(), "Conflict");
    Log first(parent, "Same");
    Log second(parent, "Same");
    EXPECT_EQ(second.GetPath(), "R.Conflict.Same_err-0");
    EXPECT_EQ(Matching(*m_capture, L"R.Conflict|LogError|Unique name 'Same' conflict, use 'Same_err-0' instead").size(),
              1u);
}

TEST_F(LogNodeTest, GeneratorNamesShareTheParentsCounter)
{
    Log parent(LogRoot::RootLog(), "Gen");
    Log a(parent, "Bench", CtorMode::Generator);
    Log b(parent, "Bench", CtorMode::Generator);
    Log c(parent, "", CtorMode::Generator);
    EXPECT_EQ(a.GetPath(), "R.Gen.Bench-0");
    EXPECT_EQ(b.GetPath(), "R.Gen.Bench-1");
    EXPECT_EQ(c.GetPath(), "R.Gen.log-2");
}

TEST_F(LogNodeTest, MaskInheritedOrFromOptions)
{
    Log parent(LogRoot::RootLog(), "Masks");
    parent.SetLevel(0x7F, false);
    Log inherited(parent, "Plain");
    EXPECT_TRUE(inherited.Active(7));
    EXPECT_FALSE(inherited.Active(8));
    ASSERT_TRUE(LogRoot::Instance().SetLevelOptions("R.Masks.Configured = 1"));
    Log configured(parent, "Configured");
    EXPECT_TRUE(configured.Active(2));
    EXPECT_FALSE(configured.Active(3));
    EXPECT_EQ(Matching(*m_capture, L"R.Masks.Configured|LogInfo|").size(), 0u);  // level 6 is off there
    EXPECT_EQ(Matching(*m_capture, L"R.Masks.Plain|LogInfo|ctor(").size(), 1u);
    EXPECT_NE(Matching(*m_capture, L"R.Masks.Plain|LogInfo|ctor(")[0].find(L"'Info]' inherited"), std::wstring::npos);
}

TEST_F(LogNodeTest, NewOptionsRecomputeEveryNode)
{
    Log a(LogRoot::RootLog(), "Opt");
    Log b(a, "Sub");
    b.SetLevel(0x1, false);
    ASSERT_TRUE(LogRoot::Instance().SetLevelOptions("R.Opt = 3"));
    EXPECT_TRUE(b.Active(7));
    EXPECT_FALSE(b.Active(8));
    EXPECT_EQ(Matching(*m_capture, L"R|LogInfo|New log levels set:\nR.Opt = Info]").size(), 1u);
}

TEST_F(LogNodeTest, BadOptionsKeepMasksAndAreLogged)
{
    Log a(LogRoot::RootLog(), "Keep");
    a.SetLevel(0x3, false);
    EXPECT_FALSE(LogRoot::Instance().SetLevelOptions("R.Keep = 9x"));
    EXPECT_TRUE(a.Active(2));
    EXPECT_FALSE(a.Active(3));
    EXPECT_EQ(Matching(*m_capture, L"R|LogError|Failed to set log level options 'R.Keep = 9x'; exception:\n").size(),
              1u);
}

TEST_F(LogNodeTest, RecursiveSetLevelOverridesDescendants)
{
    Log a(LogRoot::RootLog(), "Rec");
    Log b(a, "B");
    Log c(b, "C");
    a.SetLevel(NyLogV2::LevelToMask(1), true);
    EXPECT_TRUE(c.Active(1));
    EXPECT_FALSE(c.Active(2));
    a.SetLevel(NyLogV2::LevelToMask(16), false);
    EXPECT_FALSE(c.Active(2));
    // The record passes by the mask before the change.
    EXPECT_EQ(Matching(*m_capture, L"R.Rec|LogInfo|Set level 'Important]' recursive").size(), 1u);
    EXPECT_EQ(Matching(*m_capture, L"R.Rec|LogInfo|Set level 'User]'").size(), 0u);
}

TEST_F(LogNodeTest, FormatsWithArgumentsAndKeepsBracesWithout)
{
    Log node(LogRoot::RootLog(), "Fmt");
    node.Add(NyLogV2::TagInfo, "loop {} value {:0>3}|{:<4}|", 7, 5, "ab");
    node.Add(NyLogV2::TagInfo, L"wide {}", 2.5);
    node.Add(NyLogV2::TagInfo, "loop {} value");
    node.Put("put {}", NyLogV2::TagWarning);
    const std::vector<std::wstring> expected = {L"R.Fmt|Info|loop 7 value 005|ab  |", L"R.Fmt|Info|wide 2.5",
                                                L"R.Fmt|Info|loop {} value", L"R.Fmt|Warning|put {}"};
    EXPECT_EQ(Matching(*m_capture, L"R.Fmt|Info|").size() + Matching(*m_capture, L"R.Fmt|Warning|").size(), 4u);
    for (const std::wstring& text : expected) {
        EXPECT_EQ(Matching(*m_capture, text).size(), 1u) << ESS::ToUtf8(text);
    }
}

// Records of one thread reuse the memory of the message before: a shorter message after a longer
// one, non-ASCII text after ASCII, a wide one after a narrow one keep nothing of the one before.
TEST_F(LogNodeTest, EachMessageIsItsOwnWhateverCameBefore)
{
    Log node(LogRoot::RootLog(), "Seq");
    m_capture->m_texts.clear();
    node.Add(NyLogV2::TagInfo, "a long message number {} of this node", 1);
    node.Add(NyLogV2::TagInfo, "short {}", 2);
    node.Add(NyLogV2::TagInfo, "");
    node.Add(NyLogV2::TagInfo, "gr\xc3\xbc\xc3\x9f {}", 3);
    node.Add(NyLogV2::TagInfo, L"wide {}", 4);
    node.Add(NyLogV2::TagInfo, L"w");
    node.Add(NyLogV2::TagInfo, "{}", std::string(5000, 'x'));
    node.Add(NyLogV2::TagInfo, "after {}", 5);
    ASSERT_EQ(m_capture->m_texts.size(), 8u);
    EXPECT_EQ(m_capture->m_texts[0], L"R.Seq|Info|a long message number 1 of this node");
    EXPECT_EQ(m_capture->m_texts[1], L"R.Seq|Info|short 2");
    EXPECT_EQ(m_capture->m_texts[2], L"R.Seq|Info|");
    EXPECT_EQ(m_capture->m_texts[3], L"R.Seq|Info|" + ESS::ToWide("gr\xc3\xbc\xc3\x9f 3"));
    EXPECT_EQ(m_capture->m_texts[4], L"R.Seq|Info|wide 4");
    EXPECT_EQ(m_capture->m_texts[5], L"R.Seq|Info|w");
    EXPECT_EQ(m_capture->m_texts[6], L"R.Seq|Info|" + std::wstring(5000, L'x'));
    EXPECT_EQ(m_capture->m_texts[7], L"R.Seq|Info|after 5");
}

TEST_F(LogNodeTest, RejectedFormatBecomesLogError)
{
    Log node(LogRoot::RootLog(), "BadFmt");
    node.Add(NyLogV2::TagInfo, "{} {}", 1);
    node.Add(NyLogV2::TagInfo, L"{:q}", 1);
    EXPECT_EQ(Matching(*m_capture, L"R.BadFmt|Info|").size(), 0u);
    EXPECT_EQ(Matching(*m_capture, L"R.BadFmt|LogError|Unable to format string '{} {}' for 1 args").size(), 1u);
    EXPECT_EQ(Matching(*m_capture, L"R.BadFmt|LogError|Unable to format string '{:q}' for 1 args").size(), 1u);
    node.SetLevel(0x3, false);
    node.Add(NyLogV2::TagError, "{} {}", 1);
    EXPECT_EQ(Matching(*m_capture, L"LogError|Unable to format string").size(), 2u);
}

TEST_F(LogNodeTest, InactiveLevelWritesNothing)
{
    Log node(LogRoot::RootLog(), "Quiet");
    node.SetLevel(0x1, false);
    m_capture->m_texts.clear();
    node.Add(NyLogV2::TagInfo, "x {}", 1);
    node.Add(NyLogV2::TagInfo, "x");
    NyLogV2::Stream(node, NyLogV2::TagInfo) << "x";
    EXPECT_TRUE(m_capture->m_texts.empty());
    EXPECT_TRUE(node.Active(1));
    EXPECT_TRUE(node.Active(33));  // level 33 tests bit 0 again
}

TEST_F(LogNodeTest, StreamAddsOneRecordWhenLastCopyGoes)
{
    Log node(LogRoot::RootLog(), "Stream");
    {
        NyLogV2::Stream s(node, NyLogV2::TagInfo);
        NyLogV2::Stream copy = s;
        s << "peer " << std::string("x") << L" ok";
        EXPECT_TRUE(Matching(*m_capture, L"R.Stream|Info|").empty());
    }
    EXPECT_EQ(Matching(*m_capture, L"R.Stream|Info|peer x ok").size(), 1u);
}

TEST_F(LogNodeTest, StreamInactiveAtConstructionStaysSilent)
{
    Log node(LogRoot::RootLog(), "StreamQuiet");
    node.SetLevel(0x1, false);
    {
        NyLogV2::Stream s(node, NyLogV2::TagInfo);
        node.SetLevel(0xFFFF, false);
        s << "late";
    }
    EXPECT_TRUE(Matching(*m_capture, L"late").empty());
}

TEST_F(LogNodeTest, UserTagsAreNamedAfterTheirClass)
{
    Log node(LogRoot::RootLog(), "Tags");
    node.Add(TagPacket(), "a");
    node.Add(TrackingTag(), "b");
    node.Add(Tag(), "c");
    node.Add(Tagline(), "d");
    EXPECT_EQ(Matching(*m_capture, L"R.Tags|Packet|a").size(), 1u);
    EXPECT_EQ(Matching(*m_capture, L"R.Tags|Tracking|b").size(), 1u);
    EXPECT_EQ(Matching(*m_capture, L"R.Tags|Tag|c").size(), 1u);
    EXPECT_EQ(Matching(*m_capture, L"R.Tags|Tagline|d").size(), 1u);
}

TEST_F(LogNodeTest, ParentHandleDestroyedBeforeChildIsAnError)
{
    auto parent = std::make_unique<Log>(LogRoot::RootLog(), "Parent");
    Log child(*parent, "Child");
    parent.reset();
    const auto found = Matching(*m_capture, L"R.Parent|Error|dtor: 0 copy remains + 1 children\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find(L"R.Parent             = 32]\nR.Parent.Child       = 32]"), std::wstring::npos)
        << ESS::ToUtf8(found[0]);
}

TEST_F(LogNodeTest, NodeDestructionRecords)
{
    { Log node(LogRoot::RootLog(), "Gone"); }
    EXPECT_EQ(Matching(*m_capture, L"R.Gone|LogInfo|dtor").size(), 1u);
}

using LogNodeDeathTest = LogNodeTest;

TEST_F(LogNodeDeathTest, BadNamesStopTheProcess)
{
    EXPECT_EXIT(Log(LogRoot::RootLog(), "a.b"), PlatformTest::FatalEnd(), "Bad log name 'a.b' \\(61 2e 62\\)");
    EXPECT_EXIT(Log(LogRoot::RootLog(), "tab\there"), PlatformTest::FatalEnd(), "Bad log name");
    EXPECT_EXIT(Log(LogRoot::RootLog(), "\xc3\xa4"), PlatformTest::FatalEnd(), "\\(c3 a4\\)");
    EXPECT_EXIT(Log(LogRoot::RootLog(), ""), PlatformTest::FatalEnd(), "!origName.empty\\(\\)");
}

TEST_F(LogNodeDeathTest, DetachedChildrenAreFatalWhenStrict)
{
    EXPECT_EXIT(
        {
            LogRoot::Instance().SetStrict(true);
            auto parent = std::make_unique<Log>(LogRoot::RootLog(), "StrictParent");
            Log child(*parent, "Child");
            parent.reset();
        },
        PlatformTest::FatalEnd(), "NyLog detached children, node R.StrictParent; 1 children");
}

TEST_F(LogNodeDeathTest, LevelZeroIsFatal)
{
    Log node(LogRoot::RootLog(), "Zero");
    EXPECT_EXIT(node.Active(0), PlatformTest::FatalEnd(), "level > 0");
}

}  // namespace
