/*
 * Exercises the Utils file-system helpers inside a fresh temporary directory for each test. The
 * helpers covered are directory creation, existence and regular-file checks, file removal with
 * error text, free-space queries and path joining. Each test gets its own QTemporaryDir from the
 * fixture, and every path is built under Root(), so tests never see each other's files. The
 * CheckRegularFile cases are table rows that pair a relative path with the expected answer and the
 * exact message suffix that follows the path.
 */
#include "Utils/FileSystem.h"

#include "ESS/tests/AssertionDeath.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace Utils;

class FileSystemTest : public ::testing::Test {
protected:
    // Converts the Qt directory path through std::string so every test path can be built with
    // std::filesystem operators.
    fs::path Root() const { return fs::path(m_dir.path().toStdString()); }

    fs::path MakeFile(const char* name) const
    {
        const fs::path path = Root() / name;
        // The temporary stream is flushed and closed at the end of the full expression, so the
        // file exists with the content "data" by the time the path is returned.
        std::ofstream(path) << "data";
        return path;
    }

    // Removed with its contents when the fixture is destroyed, which is why each test starts from
    // an empty directory.
    QTemporaryDir m_dir;
};

TEST_F(FileSystemTest, EnsureDirectory)
{
    // The empty path is rejected instead of being taken as the current directory.
    EXPECT_FALSE(EnsureDirectory(fs::path()));
    EXPECT_TRUE(EnsureDirectory(Root()));
    // Three missing levels must all be created by one call.
    const fs::path nested = Root() / "a" / "b" / "c";
    EXPECT_TRUE(EnsureDirectory(nested));
    EXPECT_TRUE(fs::is_directory(nested));
    // Any existing entry counts, also a file.
    EXPECT_TRUE(EnsureDirectory(MakeFile("plain")));
    // Below a file nothing can be created.
    EXPECT_FALSE(EnsureDirectory(Root() / "plain" / "sub"));
}

TEST_F(FileSystemTest, CreateDirectories)
{
    EXPECT_FALSE(CreateDirectories(fs::path()));
    EXPECT_TRUE(CreateDirectories(Root() / "x" / "y"));
    EXPECT_TRUE(CreateDirectories(Root() / "x" / "y"));
    MakeFile("file");
    // A regular file in the middle of the path makes creation fail with a false result instead of
    // an exception.
    EXPECT_FALSE(CreateDirectories(Root() / "file" / "z"));
}

TEST_F(FileSystemTest, PathExistsAndFileExists)
{
    const fs::path dangling = Root() / "dangling";
    // The link target is never created, so this link dangles.
    fs::create_symlink(Root() / "missing", dangling);
    // Both functions share one contract, so the same five checks run for each through a function
    // pointer. A dangling link counts as missing, so existence is judged by the link's target.
    for (auto* exists : {&PathExists, &FileExists}) {
        EXPECT_TRUE(exists(Root()));
        EXPECT_TRUE(exists(MakeFile("f")));
        EXPECT_FALSE(exists(Root() / "missing"));
        EXPECT_FALSE(exists(fs::path()));
        EXPECT_FALSE(exists(dangling));
    }
}

struct RegularFileCase {
    const char* name;
    const char* relative;  // null: the empty path
    bool expected;
    const wchar_t* suffix;  // after the path; null: no message
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const RegularFileCase& c, std::ostream* os) { *os << c.name; }

class CheckRegularFileTest : public FileSystemTest, public ::testing::WithParamInterface<RegularFileCase> {};

TEST_P(CheckRegularFileTest, AnswersAndExplains)
{
    MakeFile("file.txt");
    fs::create_directory(Root() / "dir");
    const RegularFileCase& c = GetParam();
    // A null relative stands for the empty path and is not joined to Root().
    const fs::path path = c.relative == nullptr ? fs::path() : Root() / c.relative;
    // The sentinel shows whether the error out-parameter was written. When suffix is null, it must
    // still read "untouched" afterwards.
    std::wstring error = L"untouched";
    EXPECT_EQ(CheckRegularFile(path, &error), c.expected);
    // The expected message is the full path followed by the suffix, e.g. for "Missing" it is
    // Root()/nope.txt followed by " does not exist.".
    EXPECT_EQ(error, c.suffix == nullptr ? L"untouched" : path.wstring() + c.suffix);
    // The overload without an error pointer must give the same answer.
    EXPECT_EQ(CheckRegularFile(path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, CheckRegularFileTest,
                         ::testing::Values(RegularFileCase{"File", "file.txt", true, nullptr},
                                           RegularFileCase{"Empty", nullptr, false, nullptr},
                                           RegularFileCase{"Missing", "nope.txt", false, L" does not exist."},
                                           RegularFileCase{"Directory", "dir", false, L" is not a regular file."}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSystemTest, RemoveFile)
{
    const fs::path file = MakeFile("gone.txt");
    std::wstring error = L"untouched";
    EXPECT_TRUE(RemoveFile(file, &error));
    EXPECT_FALSE(fs::exists(file));
    // Already missing counts as removed.
    EXPECT_TRUE(RemoveFile(file, &error));
    // Neither the real removal nor the one on a missing file writes the error text.
    EXPECT_EQ(error, L"untouched");
}

TEST_F(FileSystemTest, RemoveFileFailureIsDescribed)
{
    const fs::path dir = Root() / "full";
    // A non-empty directory cannot be deleted as a file, which forces the failure branch.
    fs::create_directory(dir);
    std::ofstream(dir / "inside") << "x";
    std::wstring error;
    EXPECT_FALSE(RemoveFile(dir, &error));
    // The text after " // " comes from the system and varies by platform. Only the prefix is
    // compared, and the tail just has to be non-empty.
    const std::wstring prefix = L"Can't delete file: " + dir.wstring() + L" // ";
    EXPECT_EQ(error.substr(0, prefix.size()), prefix);
    EXPECT_GT(error.size(), prefix.size());
    // Without an error pointer the failure still shows in the return value.
    EXPECT_FALSE(RemoveFile(dir));
}

TEST_F(FileSystemTest, RemoveFileNeedsAPath)
{
    // The empty path breaks a precondition and stops the process with that condition text; it does
    // not simply return false.
    EXPECT_ASSERTION(RemoveFile(fs::path()), "!filePath.empty()");
}

TEST_F(FileSystemTest, AvailableSpace)
{
    const std::optional<std::uint64_t> space = GetAvailableSpace(Root());
    ASSERT_TRUE(space.has_value());
    EXPECT_GT(*space, 0u);
    // A path two missing levels deep makes the query fail and give an empty optional.
    EXPECT_FALSE(GetAvailableSpace(Root() / "missing" / "deeper").has_value());
}

TEST_F(FileSystemTest, LowDiskSpace)
{
    // Dereferenced without a check; the AvailableSpace test shows the query succeeds for Root().
    const std::uint64_t available = *GetAvailableSpace(Root());
    EXPECT_FALSE(IsLowDiskSpace(Root(), 0));
    // A query that fails is not low space.
    EXPECT_FALSE(IsLowDiskSpace(Root() / "missing" / "deeper", 0xFFFFFFFF));
    // Thresholds of 4 GiB and more do not wrap around.
    if (available < 0xFFFFFFFFull * 1024) {
        // The guard compares available bytes with the threshold times 1024 in 64 bits. The check
        // runs only when the volume really holds less than that.
        EXPECT_TRUE(IsLowDiskSpace(Root(), 0xFFFFFFFF));
    }
    if (available < 4ull * 1024 * 1024 * 1024) {
        // 4 * 1024 * 1024 times 1024 bytes is the 4 GiB bound in the guard above.
        EXPECT_TRUE(IsLowDiskSpace(Root(), 4 * 1024 * 1024));
    }
}

TEST_F(FileSystemTest, IsRegularFileAndPathAppend)
{
    // The directory is wide and the name narrow; the result must match what std::filesystem's
    // operator/ builds.
    const std::wstring file = PathAppend(Root().wstring(), "plain.txt");
    EXPECT_EQ(file, (Root() / "plain.txt").wstring());
    EXPECT_FALSE(IsRegularFile(file));
    { std::ofstream(fs::path(file)) << "x"; }
    EXPECT_TRUE(IsRegularFile(file));
    EXPECT_FALSE(IsRegularFile(Root().wstring()));
    EXPECT_FALSE(IsRegularFile(L""));
    // A character device exists but is not a regular file.
    EXPECT_FALSE(IsRegularFile(L"/dev/null"));
}

}  // namespace
