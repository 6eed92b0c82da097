/*
 * Tests the CSV and quick formatters and the record collector against literal lines. MakeRecord
 * fixes the time, thread, path and tag, so each expected line can be written out. The CSV tests
 * show how line breaks in a message continue in the data column, and how a formatter reused across
 * records, or writing into a kept string, gives each line as if made alone. The collector returns
 * no text and keeps each record until TakeRecords hands them over.
 */
#include "NyLogV2/Formatters.h"
#include "NyLogV2/LogRoot.h"
#include "TestSupport.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using boost::gregorian::date;
using boost::posix_time::ptime;
using boost::posix_time::time_duration;

NyLogV2::LogRecord MakeRecord(const std::wstring& message, const std::string& threadName = "main",
                              const std::string& path = "R.Net.Udp", const std::string& tag = "Info")
{
    NyLogV2::LogRecord r(NyLogV2::LogRoot::Instance(), 7, tag.c_str(), false, path, message);
    // 7999 microseconds print as ".007", so the time is cut to milliseconds, not rounded.
    r.m_time = ptime(date(2024, 3, 14), time_duration(9, 5, 3) + boost::posix_time::microseconds(7999));
    r.m_threadId = 4242;
    r.m_threadName = std::make_shared<const std::string>(threadName);
    return r;
}

struct CsvCase {
    std::wstring message;
    std::wstring data;
};

// The message with its line breaks and other characters spelt out ("a\\r\\nb", "U+00E4").
void PrintTo(const CsvCase& c, std::ostream* os)
{
    // An empty message prints "empty"; the loop below then adds nothing.
    if (c.message.empty()) {
        *os << "empty";
    }
    for (wchar_t ch : c.message) {
        if (ch == L'\r') {
            *os << "\\r";
        } else if (ch == L'\n') {
            *os << "\\n";
        } else if (ch < 0x20 || ch > 0x7E) {
            *os << "U+" << std::hex << std::uppercase << static_cast<unsigned>(ch) << std::dec;
        } else {
            *os << static_cast<char>(ch);
        }
    }
}

class CsvEscapeTest : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvEscapeTest, ContinuesLineBreaksInTheDataColumn)
{
    auto csv = NyLogV2::CreateCsvFormatter();
    EXPECT_EQ(csv->Format(MakeRecord(GetParam().message)), L"09:05:03.007 03/14|main [4242]| [R.Net.Udp] | [Info] |" + GetParam().data);
}

// "a\r\nb" and "a\n\n\nb" both give "a\n||||b". Any run of CR and LF becomes one LF followed by
// four bars for the empty columns before data, and a lone CR also counts as a break. Breaks at the
// start or end still get their bars, while a "|" or a non-ASCII character in the message passes
// through unchanged.
INSTANTIATE_TEST_SUITE_P(Messages, CsvEscapeTest,
                         ::testing::Values(CsvCase{L"Socket bound", L"Socket bound"}, CsvCase{L"", L""},
                                           CsvCase{L"a\r\nb", L"a\n||||b"}, CsvCase{L"a\n\n\nb", L"a\n||||b"},
                                           CsvCase{L"a\rb\nc", L"a\n||||b\n||||c"}, CsvCase{L"\r\n", L"\n||||"},
                                           CsvCase{L"end\n", L"end\n||||"}, CsvCase{L"\nstart", L"\n||||start"},
                                           CsvCase{L"a|b", L"a|b"}, CsvCase{L"\u00e4\u20ac", L"\u00e4\u20ac"}));

TEST(CsvFormatterTest, ThreadWithoutNameIsTheIdAlone)
{
    auto csv = NyLogV2::CreateCsvFormatter();
    // With no thread name, the id stands alone, without brackets.
    EXPECT_EQ(csv->Format(MakeRecord(L"x", "")), L"09:05:03.007 03/14|4242| [R.Net.Udp] | [Info] |x");
}

TEST(CsvFormatterTest, MidnightOnNewYear)
{
    auto r = MakeRecord(L"x");
    r.m_time = ptime(date(2025, 1, 1), time_duration(0, 0, 0));
    // Both formatters zero-pad every field at the turn of the year.
    EXPECT_EQ(NyLogV2::CreateCsvFormatter()->Format(r).substr(0, 18), L"00:00:00.000 01/01");
    EXPECT_EQ(NyLogV2::CreateQuickFormatter()->Format(r).substr(0, 18), L"00:00:00.000 01/01");
}

// One formatter over records whose times move by milliseconds, seconds and days, and whose threads
// change: every line is the one made from its own record alone.
TEST(CsvFormatterTest, EachLineHasItsOwnTimeAndThread)
{
    struct Stamp {
        int year, month, day, hour, minute, second, micro;
        std::uint32_t threadId;
        const char* threadName;
    };
    // 999999 µs must show ".999" and stay in its second. The last stamp repeats the first to show
    // that nothing carries over from earlier records.
    const Stamp stamps[] = {
        {2024, 3, 14, 9, 5, 3, 7999, 4242, "main"},      {2024, 3, 14, 9, 5, 3, 999999, 4242, "main"},
        {2024, 3, 14, 9, 5, 4, 0, 4243, "main"},         {2024, 3, 15, 9, 5, 4, 1000, 4243, "main"},
        {2024, 12, 31, 23, 59, 59, 999000, 4243, "net"}, {2025, 1, 1, 0, 0, 0, 0, 4243, ""},
        {2025, 1, 1, 0, 0, 0, 1000, 4242, ""},           {2024, 3, 14, 9, 5, 3, 7999, 4242, "main"},
    };
    auto csv = NyLogV2::CreateCsvFormatter();
    auto quick = NyLogV2::CreateQuickFormatter();
    for (const Stamp& s : stamps) {
        auto r = MakeRecord(L"m", s.threadName);
        r.m_time = ptime(date(s.year, s.month, s.day),
                         time_duration(s.hour, s.minute, s.second) + boost::posix_time::microseconds(s.micro));
        r.m_threadId = s.threadId;
        const std::string time = fmt::format("{:0>2}:{:0>2}:{:0>2}.{:0>3} {:0>2}/{:0>2}", s.hour, s.minute, s.second,
                                             s.micro / 1000, s.month, s.day);
        const std::string thread = std::string(s.threadName).empty()
                                       ? std::to_string(s.threadId)
                                       : fmt::format("{} [{}]", s.threadName, s.threadId);
        EXPECT_EQ(csv->Format(r), NyLogV2Test::Widen(time + "|" + thread + "| [R.Net.Udp] | [Info] |m"));
        // The quick formatter pads the path to 18 characters and the tag to 8.
        EXPECT_EQ(quick->Format(r), NyLogV2Test::Widen(time + " [R.Net.Udp         ] [Info    ] m"));
    }
}

TEST(CsvFormatterTest, PathAndTagFollowTheirRecord)
{
    auto csv = NyLogV2::CreateCsvFormatter();
    EXPECT_EQ(csv->Format(MakeRecord(L"1", "main", "R.A", "Info")), L"09:05:03.007 03/14|main [4242]| [R.A] | [Info] |1");
    EXPECT_EQ(csv->Format(MakeRecord(L"2", "main", "R.A.Longer.Path", "Error")),
              L"09:05:03.007 03/14|main [4242]| [R.A.Longer.Path] | [Error] |2");
    EXPECT_EQ(csv->Format(MakeRecord(L"3\n", "main", "R.A", "Info")), L"09:05:03.007 03/14|main [4242]| [R.A] | [Info] |3\n||||");
}

// Lines made into one kept text, as the root makes them, are the lines made afresh: a shorter line
// after a longer one, line breaks after none, another thread, path and tag.
TEST(CsvFormatterTest, ALineMadeIntoAKeptTextIsTheLineMadeAfresh)
{
    auto kept = NyLogV2::CreateCsvFormatter();
    // The same string is passed to FormatTo for every record, so the check holds only if each call
    // replaces the text of the longer line before it.
    std::wstring line;
    const std::vector<NyLogV2::LogRecord> records = {
        MakeRecord(std::wstring(200, L'x') + L"\r\n\n" + std::wstring(40, L'y') + L"\n"),
        MakeRecord(L"short"),
        MakeRecord(L""),
        MakeRecord(L"\ra\nb\r\n", "net", "R.Other.Path", "Warning"),
        MakeRecord(L"\u00e4\u20ac|plain"),
        MakeRecord(L"after"),
    };
    for (const NyLogV2::LogRecord& r : records) {
        kept->FormatTo(r, line);
        EXPECT_EQ(line, NyLogV2::CreateCsvFormatter()->Format(r));
    }
}

TEST(CsvFormatterTest, HeaderAndDescription)
{
    auto csv = NyLogV2::CreateCsvFormatter();
    EXPECT_EQ(csv->Header(), L"time|thread|path|tag|data");
    EXPECT_EQ(csv->Describe(), L"");
}

TEST(QuickFormatterTest, FillsPathAndTag)
{
    auto quick = NyLogV2::CreateQuickFormatter();
    // "R.Net.Udp" has 9 characters and gets 9 blanks. A path of exactly 18 gets none, and a longer
    // one is printed whole, not cut. "LogTrace" fills the 8-character tag field exactly, and a
    // line break in the message is left as it is.
    EXPECT_EQ(quick->Format(MakeRecord(L"Socket bound")), L"09:05:03.007 03/14 [R.Net.Udp         ] [Info    ] Socket bound");
    EXPECT_EQ(quick->Format(MakeRecord(L"", "", "R.Exactly18Chars.x", "LogTrace")),
              L"09:05:03.007 03/14 [R.Exactly18Chars.x] [LogTrace] ");
    EXPECT_EQ(quick->Format(MakeRecord(L"a\nb", "", "R.A.Path.Longer.Than.18", "Tag")),
              L"09:05:03.007 03/14 [R.A.Path.Longer.Than.18] [Tag     ] a\nb");
    EXPECT_EQ(quick->Header(), L"");
}

TEST(FormatterCollectorTest, KeepsRecordsUntilTaken)
{
    NyLogV2::FormatterCollector collector;
    // Format only stores the record and gives empty text.
    EXPECT_EQ(collector.Format(MakeRecord(L"one")), L"");
    EXPECT_EQ(collector.Describe(), L"stored 1 record(s)");
    collector.Format(MakeRecord(L"two"));
    collector.Format(MakeRecord(L"three"));
    EXPECT_EQ(collector.Describe(), L"stored 3 record(s)");
    const auto taken = collector.TakeRecords();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].m_message, L"one");
    EXPECT_EQ(taken[2].m_message, L"three");
    // TakeRecords leaves the collector empty.
    EXPECT_EQ(collector.Describe(), L"stored 0 record(s)");
}

}  // namespace
