#include "Utils/StringList.h"

#include "ESS/BaseException.h"
#include "Utils/TextEncodings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace {

using Utils::IStoragable;
using Utils::StringList;

class StringListTest : public ::testing::Test {
protected:
    QString PathOf(const char* name) const { return m_dir.filePath(name); }

    QByteArray ReadBytes(const QString& path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    void WriteBytes(const QString& path, const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static std::wstring IoErrorText(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const IStoragable::IoError& e) {
            return e.Message();
        }
        ADD_FAILURE() << "no IoError";
        return std::wstring();
    }

    QTemporaryDir m_dir;
};

TEST_F(StringListTest, SaveWritesOneLinePerStringInTheCodePage)
{
    StringList list;
    list << QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8") << "b";  // "При"
    const QString path = PathOf("out.txt");
    list.SaveToFile(path, "Windows-1251");
    EXPECT_EQ(ReadBytes(path), QByteArray("\xCF\xF0\xE8\nb\n"));
}

TEST_F(StringListTest, SaveTruncatesAnOlderLongerFile)
{
    const QString path = PathOf("out.txt");
    WriteBytes(path, QByteArray(100, 'x'));
    StringList list;
    list << "short";
    list.SaveToFile(path, "UTF-8");
    EXPECT_EQ(ReadBytes(path), QByteArray("short\n"));
}

TEST_F(StringListTest, LoadKeepsBlankLinesAndAFinalLineWithoutBreak)
{
    const QString path = PathOf("in.txt");
    WriteBytes(path, QByteArray("first\r\n\r\n\xCF\xF0\xE8"));
    StringList list;
    list << "replaced";
    list.LoadFromFile(path, "Windows-1251");
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0], "first");
    EXPECT_EQ(list[1], "");
    EXPECT_EQ(list[2], QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8"));
}

TEST_F(StringListTest, EmptyFileGivesEmptyList)
{
    const QString path = PathOf("empty.txt");
    WriteBytes(path, QByteArray());
    StringList list;
    list << "x";
    list.LoadFromFile(path, "UTF-8");
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(StringListTest, RoundTrip)
{
    StringList saved;
    saved << "a = 1" << "" << "  spaced  " << QString::fromUtf8("\xC3\xA9");
    const QString path = PathOf("round.txt");
    saved.SaveToFile(path, "UTF-8");
    StringList loaded;
    loaded.LoadFromFile(path, "UTF-8");
    EXPECT_EQ(static_cast<const QStringList&>(loaded), static_cast<const QStringList&>(saved));
}

TEST_F(StringListTest, LoadOfAMissingPathIsNotAFile)
{
    const QString path = PathOf("missing.txt");
    StringList list;
    EXPECT_EQ(IoErrorText([&] { list.LoadFromFile(path, "UTF-8"); }),
              path.toStdWString() + L" - isn`t a file");
}

TEST_F(StringListTest, LoadOfADirectoryIsNotAFile)
{
    StringList list;
    EXPECT_EQ(IoErrorText([&] { list.LoadFromFile(m_dir.path(), "UTF-8"); }),
              m_dir.path().toStdWString() + L" - isn`t a file");
}

TEST_F(StringListTest, LoadOfAResourcePathSkipsTheFileTest)
{
    // No such resource: the open fails instead of the regular-file test.
    StringList list;
    EXPECT_EQ(IoErrorText([&] { list.LoadFromFile(":/no/such/resource.ini", "UTF-8"); }),
              L":/no/such/resource.ini - can`t open");
}

TEST_F(StringListTest, SaveIntoAMissingFolderCannotOpen)
{
    const QString path = PathOf("no-folder/out.txt");
    StringList list;
    list << "x";
    EXPECT_EQ(IoErrorText([&] { list.SaveToFile(path, "UTF-8"); }), path.toStdWString() + L" - can`t open");
}

TEST_F(StringListTest, SaveToADeviceThatCannotBeTruncated)
{
    StringList list;
    list << "x";
    EXPECT_EQ(IoErrorText([&] { list.SaveToFile("/dev/null", "UTF-8"); }), L"/dev/null - can`t resize");
}

TEST_F(StringListTest, LoadOfAnUnreadableFileCannotOpen)
{
    const QString path = PathOf("secret.txt");
    WriteBytes(path, "x\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "running with rights that ignore file permissions";
    }
    StringList list;
    EXPECT_EQ(IoErrorText([&] { list.LoadFromFile(path, "UTF-8"); }), path.toStdWString() + L" - can`t open");
}

}  // namespace
