#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <fstream>
#include <iterator>
#include <regex>

#include "Utils/TextFileWriter.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Utils::TextFileWriter;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string kBom = "\xEF\xBB\xBF";

QString Q(const std::filesystem::path& p)
{
    return QString::fromStdString(p.string());
}

TEST(TextFileWriterTest, NewFileStartsWithBomAndLinesEndWithCrLf)
{
    SysTest::TempDir dir;
    const auto path = dir.Path() / "out.txt";
    {
        TextFileWriter writer(Q(path), /*append=*/true, /*flushEachLine=*/true, /*timePrefix=*/false, "UTF-8");
        EXPECT_TRUE(writer.Write(QStringLiteral("line1"), true));
        EXPECT_TRUE(writer.Write(QString::fromUtf8("\xC3\xA9t\xC3\xA9"), false));
    }
    EXPECT_EQ(ReadAll(path), kBom + "line1\r\n\xC3\xA9t\xC3\xA9");
}

TEST(TextFileWriterTest, AppendingToExistingFileAddsNoSecondMark)
{
    SysTest::TempDir dir;
    const auto path = dir.Path() / "out.txt";
    for (const char* text : {"one", "two"}) {
        TextFileWriter writer(Q(path), true, false, false, "UTF-8");
        writer.Write(QString::fromLatin1(text), true);
    }
    EXPECT_EQ(ReadAll(path), kBom + "one\r\ntwo\r\n");
}

TEST(TextFileWriterTest, WithoutAppendExistingFileIsTruncated)
{
    SysTest::TempDir dir;
    const auto path = dir.Write("out.txt", "old stuff");
    {
        TextFileWriter writer(Q(path), false, false, false, "UTF-8");
        writer.Write(QStringLiteral("new"), true);
    }
    EXPECT_EQ(ReadAll(path), "new\r\n");
}

TEST(TextFileWriterTest, TimePrefixStartsEachLine)
{
    SysTest::TempDir dir;
    const auto path = dir.Path() / "out.txt";
    {
        TextFileWriter writer(Q(path), true, true, /*timePrefix=*/true, "UTF-8");
        writer.Write(QStringLiteral("stamped"), true);
    }
    const std::string content = ReadAll(path);
    EXPECT_TRUE(std::regex_match(content, std::regex(kBom + "[0-9]{1,2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: stamped\r\n")))
        << content;
}

TEST(TextFileWriterTest, CodePageEncodesText)
{
    SysTest::TempDir dir;
    const auto path = dir.Path() / "out.txt";
    {
        TextFileWriter writer(Q(path), true, true, false, "Windows-1251");
        writer.Write(QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8"), false);  // "При"
    }
    EXPECT_EQ(ReadAll(path), "\xCF\xF0\xE8");
}

TEST(TextFileWriterTest, UnknownCodecFails)
{
    SysTest::TempDir dir;
    try {
        TextFileWriter writer(Q(dir.Path() / "out.txt"), true, true, false, "NoSuchCodec");
        FAIL() << "no exception";
    } catch (const TextFileWriter::Error& e) {
        EXPECT_EQ(e.Message(), L"Bad codec NoSuchCodec");
    }
}

TEST(TextFileWriterTest, UnopenableFileFails)
{
    SysTest::TempDir dir;
    try {
        TextFileWriter writer(Q(dir.Path()), true, true, false, "UTF-8");
        FAIL() << "no exception";
    } catch (const TextFileWriter::Error& e) {
        EXPECT_EQ(e.Message(), L"Can't open file " + dir.Path().wstring());
    }
}

TEST(TimeFormatterTest, LongAndShortVariants)
{
    const boost::posix_time::ptime t(boost::gregorian::date(2024, 3, 5),
                                     boost::posix_time::hours(14) + boost::posix_time::minutes(7) +
                                         boost::posix_time::seconds(9) + boost::posix_time::microseconds(123456));
    EXPECT_EQ(TextFileWriter::TimeFormatter(false, 0).Format(t), L"2024-03-05 14:07:09.123 03/05/2024");
    EXPECT_EQ(TextFileWriter::TimeFormatter(true, 0).Format(t), L"14:07:09.123 03/05");
}

}  // namespace
