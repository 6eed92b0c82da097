/*
 * Tests MapCryptoStorage, a name-to-value map kept in a file of "Name=<name>###Val=<value>" lines,
 * with each value scrambled by a byte key on save and unscrambled on load. The tests cover the
 * save and load round trip, SetField refusing names or values the line format could not give back,
 * load outcomes for malformed files under the second constructor flag, which erases the file after
 * a failed load, and the fatal assertions for misuse. Each test works in its own temporary folder.
 */
#include <gtest/gtest.h>

#include "ESS/tests/AssertionDeath.h"
#include "Utils/MapCryptoStorage.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Utils::MapCryptoStorage;

class MapCryptoStorageTest : public ::testing::Test {
protected:
    // Each fixture owns a fresh folder, so File() never sees another test's data.
    std::filesystem::path File() const { return m_dir.Path() / "storage.txt"; }
    SysTest::TempDir m_dir;
};

TEST_F(MapCryptoStorageTest, ValuesComeBackAfterSaveAndLoad)
{
    {
        // The file does not exist yet, so the map starts empty, and a missing name reads as "".
        MapCryptoStorage storage(File(), true);
        EXPECT_TRUE(storage.IsEmpty());
        EXPECT_EQ(storage.GetField("missing"), "");
        storage.SetField("b.example/1", "7883");
        storage.SetField("a.example/2", "842032");
        // Longer than the key: the key starts again from its first byte.
        storage.SetField("c", "1234567890123456");
        storage.Save();
    }
    const std::string text = SysTest::ReadFile(File());
    EXPECT_EQ(text.find("7883"), std::string::npos);
    // rfind at position 0 is a starts-with test. The name set second is written first, so lines
    // follow name order, not the order of SetField calls.
    EXPECT_EQ(text.rfind("Name=a.example/2###Val=", 0), 0u);
    MapCryptoStorage storage(File(), false);
    EXPECT_EQ(storage.GetField("b.example/1"), "7883");
    EXPECT_EQ(storage.GetField("a.example/2"), "842032");
    EXPECT_EQ(storage.GetField("c"), "1234567890123456");
    EXPECT_EQ(storage.GetField("d"), "");
    // Scrambling twice gives the input back, so the same function both hides and restores values.
    EXPECT_EQ(MapCryptoStorage::Scramble(MapCryptoStorage::Scramble("xyz")), "xyz");
}

struct RefusedCase {
    const char* m_name;
    std::string m_key;
    std::string m_value;
};

class MapCryptoStorageRefusalTest : public ::testing::TestWithParam<RefusedCase> {};

// What the line format would not give back is refused, and the map keeps what it had.
TEST_P(MapCryptoStorageRefusalTest, SetFieldRefuses)
{
    SysTest::TempDir dir;
    // Breaking the line format throws MapCryptoStorage::Error, which the caller can handle. A name
    // containing the separator is instead a fatal assertion, as the misuse suite shows.
    MapCryptoStorage storage(dir.Path() / "s.txt", false);
    storage.SetField("kept", "1");
    EXPECT_THROW(storage.SetField(GetParam().m_key, GetParam().m_value), MapCryptoStorage::Error);
    EXPECT_EQ(storage.GetField("kept"), "1");
    EXPECT_FALSE(storage.FieldExist(GetParam().m_key));
}

// Values are checked after scrambling, so a plain character can still be refused. A name ending in
// '#' would run into the separator and split in the wrong place.
INSTANTIATE_TEST_SUITE_P(
    Lines, MapCryptoStorageRefusalTest,
    ::testing::Values(RefusedCase{"ScrambledSeparator", "a", "rVJ"},
                      // 'Q' ^ 'Q' is NUL, '[' ^ 'Q' a line feed, '\\' ^ 'Q' a carriage return, 'l' ^ 'Q' "=".
                      RefusedCase{"ScrambledNul", "a", "Q"}, RefusedCase{"ScrambledLineFeed", "a", "["},
                      RefusedCase{"ScrambledCarriageReturn", "a", "\\"}, RefusedCase{"ScrambledEquals", "a", "l"},
                      RefusedCase{"ValueNotAscii", "a", "\xD0\xAF"}, RefusedCase{"NameWithEquals", "a=b", "1"},
                      RefusedCase{"NameWithLineBreak", "a\nb", "1"}, RefusedCase{"NameEndingInHash", "a#", "1"},
                      RefusedCase{"NameNotAscii", "\xD0\xAF", "1"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.m_name); });

struct LoadCase {
    const char* m_name;
    const char* m_file;
    // Whether a failed load deletes the file and leaves the map empty.
    bool m_erase;
    // Whether the file should still exist after construction.
    bool m_fileKept;
    const char* m_value;  // of "a" afterwards
};

class MapCryptoStorageLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(MapCryptoStorageLoadTest, LoadsOrFails)
{
    SysTest::TempDir dir;
    const std::filesystem::path file = dir.Write("s.txt", GetParam().m_file);
    // Loading happens in the constructor. Without erasing, lines read before the failing one stay:
    // the duplicate case keeps "7". An empty value may be overwritten by a later line for the same
    // name, but a second non-empty value fails. An empty file or a missing name also fails.
    MapCryptoStorage storage(file, GetParam().m_erase);
    EXPECT_EQ(std::filesystem::exists(file), GetParam().m_fileKept);
    EXPECT_EQ(storage.GetField("a"), GetParam().m_value);
}

// "f" is "7" scrambled.
INSTANTIATE_TEST_SUITE_P(
    Files, MapCryptoStorageLoadTest,
    ::testing::Values(LoadCase{"Good", "Name=a###Val=f\n", true, true, "7"},
                      LoadCase{"EmptyValueReplacedLater", "Name=a###Val=\nName=a###Val=f\n", true, true, "7"},
                      LoadCase{"SecondNonEmptyFailsAndErases", "Name=a###Val=f\nName=a###Val=f\n", true, false, ""},
                      LoadCase{"SecondNonEmptyFailsAndKeeps", "Name=a###Val=f\nName=a###Val=f\n", false, true, "7"},
                      LoadCase{"EmptyFileFails", "", true, false, ""},
                      LoadCase{"ThreePiecesFail", "Name=a###Val=f###x\n", false, true, ""},
                      LoadCase{"NoNameFails", "Name=###Val=f\n", true, false, ""}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.m_name); });

// A file in a folder that does not exist: the misuses below make nothing on disk (a death test's
// child never removes what it made).
std::filesystem::path NoFile()
{
    // Fixed path in a folder that is never created, so constructing over it loads nothing and the
    // map is empty.
    return std::filesystem::temp_directory_path() / "vx-no-such-folder" / "s.txt";
}

class MapCryptoStorageMisuseTest : public ::testing::TestWithParam<UtilsTest::ContractCase> {};

TEST_P(MapCryptoStorageMisuseTest, IsFatal)
{
    EXPECT_ASSERTION(GetParam().misuse(), GetParam().message);
}

// Erase asserts on the result of removing the file, so the file must exist. FieldExist and Save
// both assert on an empty map, so callers test IsEmpty first.
INSTANTIATE_TEST_SUITE_P(
    Misuses, MapCryptoStorageMisuseTest,
    ::testing::Values(UtilsTest::ContractCase{"EraseWithoutFile",
                                              [] { MapCryptoStorage(NoFile(), false).Erase(); },
                                              "boost::filesystem::remove(m_filePath)"},
                      UtilsTest::ContractCase{"NameWithSeparator",
                                              [] { MapCryptoStorage(NoFile(), false).SetField("a###b", "1"); },
                                              "name.find(g_valSeparator) == std::string::npos"},
                      UtilsTest::ContractCase{"FieldExistOnEmptyMap",
                                              [] { MapCryptoStorage(NoFile(), false).FieldExist("a"); },
                                              "!IsEmpty()"},
                      UtilsTest::ContractCase{"SaveOfEmptyMap",
                                              [] { MapCryptoStorage(NoFile(), false).Save(); },
                                              "!m_ids.empty()"}),
    UtilsTest::ContractCaseName);

TEST(MapCryptoStorageItemTest, ReturnsZero)
{
    SysTest::TempDir dir;
    // For this scope TMPDIR points at dir, so on systems that read TMPDIR any temporary folder
    // StorageTest uses resolves inside dir.
    SysTest::ScopedEnv tmp("TMPDIR", dir.Path().string());
    EXPECT_EQ(Utils::StorageTest({}), 0);
}

}  // namespace
