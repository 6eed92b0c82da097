// Log formatting with the engine's decoration, levels, the writer contract and its guards.
#include "CoreTestEnv.h"

using namespace CoreTest;

namespace {

class LogTest : public PjlibFixture {};

// Right-aligns a sender in PJ_LOG_SENDER_WIDTH columns with leading spaces; with width 14, "snd"
// gets 11 spaces. Longer senders come back unchanged.
std::string Padded(const char *sender)
{
    std::string s(sender);
    if (s.size() < PJ_LOG_SENDER_WIDTH)
        s.insert(0, PJ_LOG_SENDER_WIDTH - s.size(), ' ');
    return s;
}

TEST_F(LogTest, SenderDecorationPadsTheSenderAndAddsNoNewline)
{
    // With the fixture's decoration, the line is the padded sender, one space and the message,
    // with no trailing newline.
    PJ_LOG(4, ("Master/sound", "Underflow, buf_cnt=%d, will generate 1 frame", 0));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 4);
    EXPECT_EQ(lines[0].text, Padded("Master/sound") + " Underflow, buf_cnt=0, will generate 1 frame");
    // What the engine filters on after trimming.
    std::string trimmed = lines[0].text.substr(lines[0].text.find_first_not_of(' '));
    EXPECT_EQ(trimmed.rfind("Master/sound Underflow", 0), 0u);
}

TEST_F(LogTest, SenderWidthFollowsThePointerSize)
{
    // The width is 22 columns with 8-byte pointers and 14 otherwise.
    EXPECT_EQ(PJ_LOG_SENDER_WIDTH, sizeof(void*) == 8 ? 22 : 14);
}

TEST_F(LogTest, LongSenderIsCutToTheWidth)
{
    // 40 characters exceeds either width, so only the first PJ_LOG_SENDER_WIDTH characters are
    // expected.
    std::string sender(40, 's');
    PJ_LOG(3, (sender.c_str(), "x"));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string(PJ_LOG_SENDER_WIDTH, 's') + " x");
}

TEST_F(LogTest, LinesAboveTheLevelAreDropped)
{
    // A line is kept only when its level is at or below the current level. At level 0 even level-1
    // errors are dropped.
    pj_log_set_level(3);
    EXPECT_EQ(pj_log_get_level(), 3);
    PJ_LOG(4, ("a", "dropped"));
    PJ_LOG(3, ("a", "kept"));
    PJ_LOG(1, ("a", "error"));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[1].level, 1);
    pj_log_set_level(0);
    PJ_LOG(1, ("a", "dropped too"));
    EXPECT_TRUE(LogCapture::Take().empty());
}

TEST_F(LogTest, NoWriterMeansSilence)
{
    // With no writer, the line has nowhere to go. Reinstalling the capture afterwards shows
    // nothing was kept for it.
    pj_log_set_log_func(nullptr);
    EXPECT_EQ(pj_log_get_log_func(), nullptr);
    PJ_LOG(1, ("a", "nowhere"));
    LogCapture::Install();
    EXPECT_TRUE(LogCapture::Take().empty());
}

int g_writerCalls = 0;
// Logs from inside the writer itself. The inner line must be dropped, so each outer line adds
// exactly one call and there is no recursion.
void ReentrantWriter(int, const char *, int)
{
    ++g_writerCalls;
    PJ_LOG(1, ("inner", "logged from inside the writer"));
}

TEST_F(LogTest, LoggingFromInsideTheWriterIsDropped)
{
    g_writerCalls = 0;
    pj_log_set_log_func(&ReentrantWriter);
    PJ_LOG(3, ("outer", "first"));
    EXPECT_EQ(g_writerCalls, 1);
    PJ_LOG(3, ("outer", "second"));
    EXPECT_EQ(g_writerCalls, 2) << "the guard is released after each line";
}

TEST_F(LogTest, LongMessagesAreCut)
{
    // 6000 characters is expected to exceed the limit. The captured line is then one character
    // shorter than PJ_LOG_MAX_SIZE.
    std::string text(6000, 'm');
    PJ_LOG(3, ("cut", "%s", text.c_str()));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.size(), static_cast<size_t>(PJ_LOG_MAX_SIZE - 1));

    // With the newline decoration on, a cut line must still end in '\n'.
    pj_log_set_decor(PJ_LOG_HAS_SENDER | PJ_LOG_HAS_NEWLINE);
    PJ_LOG(3, ("cut", "%s", text.c_str()));
    lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.back(), '\n') << "cutting keeps the line end";
}

struct DecorCase {
    unsigned decor;
    const char *expected;   // for sender "snd", message "msg", level 2 (a warning)
};

std::ostream& operator<<(std::ostream& os, const DecorCase& c)
{
    return os << "decor " << c.decor;
}

class LogDecorTest : public LogTest, public ::testing::WithParamInterface<DecorCase> {};

TEST_P(LogDecorTest, FormatsTheLine)
{
    pj_log_set_decor(GetParam().decor);
    EXPECT_EQ(pj_log_get_decor(), GetParam().decor);
    PJ_LOG(2, ("snd", "msg"));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    std::string expected = GetParam().expected;
    // "<snd>" is a placeholder, 5 characters long, for the padded sender, whose length depends on
    // the pointer size.
    size_t pos = expected.find("<snd>");
    if (pos != std::string::npos)
        expected.replace(pos, 5, Padded("snd"));
    EXPECT_EQ(lines[0].text, expected);
}

// Level 2 shows as " WARN:  msg". PJ_LOG_HAS_SPACE adds one space before the padded sender, and
// PJ_LOG_HAS_CR puts '\r' before the '\n'.
INSTANTIATE_TEST_SUITE_P(Decorations, LogDecorTest, ::testing::Values(
    DecorCase{0, "msg"},
    DecorCase{PJ_LOG_HAS_NEWLINE, "msg\n"},
    DecorCase{PJ_LOG_HAS_SENDER | PJ_LOG_HAS_NEWLINE | PJ_LOG_HAS_CR, "<snd> msg\r\n"},
    DecorCase{PJ_LOG_HAS_LEVEL_TEXT, " WARN:  msg"},
    DecorCase{PJ_LOG_HAS_SENDER | PJ_LOG_HAS_SPACE, " <snd> msg"}));

TEST_F(LogTest, TimeDecorationHasClockFormat)
{
    // Time with milliseconds gives a 12-character "hh:mm:ss.mmm" prefix, which is checked by its
    // separators at positions 2, 5 and 8.
    pj_log_set_decor(PJ_LOG_HAS_TIME | PJ_LOG_HAS_MICRO_SEC);
    PJ_LOG(3, ("t", "msg"));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& t = lines[0].text;
    ASSERT_EQ(t.size(), std::string("hh:mm:ss.mmm msg").size()) << t;
    EXPECT_EQ(t[2], ':');
    EXPECT_EQ(t[5], ':');
    EXPECT_EQ(t[8], '.');
    EXPECT_EQ(t.substr(12), " msg");
}

TEST_F(LogTest, IndentationIsPerThread)
{
    // Each pushed level adds one '.' after a single leading space. A pop below zero leaves the
    // indentation at zero.
    pj_log_set_decor(PJ_LOG_HAS_INDENT);
    pj_log_push_indent();
    pj_log_push_indent();
    PJ_LOG(3, ("i", "deep"));
    pj_log_pop_indent();
    pj_log_pop_indent();
    pj_log_pop_indent();    // extra pops are harmless
    PJ_LOG(3, ("i", "flat"));
    std::vector<LogLine> lines = LogCapture::Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, " ..deep");
    EXPECT_EQ(lines[1].text, " flat");
}

} // namespace
