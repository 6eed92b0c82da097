#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/Guarded/AppEntry.h"

namespace {

using Utils::ArgStringList;

// A registry of three items that report which of them ran and with what.
class ItemsRegistry {
public:
    ItemsRegistry()
    {
        for (const char* name : {"app", "PcapToWave", "CrasherEntry"}) {
            m_entry.AddItem(name, [this, name](const ArgStringList& params) { return Record(name, params); }, true);
        }
        m_entry.AddItem(Utils::kAppEntryHelpItem, [this](const ArgStringList&) { return m_entry.PrintUsage(m_out); }, true);
    }

    int Run(const ArgStringList& params, bool debugMode) { return m_entry.RunItem(params, "app", debugMode, m_out); }

    std::string m_ran;
    ArgStringList m_params;
    std::ostringstream m_out;
    Utils::AppEntry m_entry;

private:
    int Record(const std::string& name, const ArgStringList& params)
    {
        m_ran = name;
        m_params = params;
        return 7;
    }
};

struct ChoiceCase {
    const char* label;
    ArgStringList params;
    bool debugMode;
    const char* item;
    ArgStringList itemParams;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.label;
}

class AppEntryChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(AppEntryChoiceTest, RunsTheChosenItemWithItsParameters)
{
    const ChoiceCase& c = GetParam();
    ItemsRegistry registry;
    EXPECT_EQ(registry.Run(c.params, c.debugMode), 7);
    EXPECT_EQ(registry.m_ran, c.item);
    EXPECT_EQ(registry.m_params, c.itemParams);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, AppEntryChoiceTest,
    ::testing::Values(ChoiceCase{"NoParameters", {}, false, "app", {}},
                      ChoiceCase{"EntryAlone", {"/entry"}, true, "app", {"/entry"}},
                      ChoiceCase{"EntryInDebugMode", {"/entry", "PcapToWave", "dump.txt"}, true, "PcapToWave", {"dump.txt"}},
                      ChoiceCase{"EntryWithoutDebugMode",
                                 {"/entry", "PcapToWave", "dump.txt"},
                                 false,
                                 "app",
                                 {"/entry", "PcapToWave", "dump.txt"}},
                      ChoiceCase{"EntryNotFirst", {"x", "/entry", "PcapToWave"}, true, "app", {"x", "/entry", "PcapToWave"}},
                      ChoiceCase{"EngineParameters", {"VMware", "1234", "127.0.0.1:50123"}, false, "app",
                                 {"VMware", "1234", "127.0.0.1:50123"}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.label); });

TEST(AppEntryTest, UnknownItemPrintsTheSortedListAndGivesMinusOne)
{
    ItemsRegistry registry;
    EXPECT_EQ(registry.Run({"/entry", "App"}, true), -1);
    EXPECT_EQ(registry.m_ran, "");
    EXPECT_EQ(registry.m_out.str(),
              "AppEntry: can't found item App\n\nRegistered items:\n    CrasherEntry\n    PcapToWave\n    app\n"
              "    entry_help\n");
}

TEST(AppEntryTest, EmptyItemNameRunsTheHelpItem)
{
    ItemsRegistry registry;
    EXPECT_EQ(registry.Run({"/entry", ""}, true), 0);
    EXPECT_EQ(registry.m_out.str(),
              "Use: application.exe /entry <item name> [item params]\n\nRegistered items:\n    CrasherEntry\n"
              "    PcapToWave\n    app\n    entry_help\n");
}

TEST(AppEntryTest, NamesAreInByteOrder)
{
    ItemsRegistry registry;
    EXPECT_EQ(registry.m_entry.Names(), (std::vector<std::string>{"CrasherEntry", "PcapToWave", "app", "entry_help"}));
}

TEST(AppEntryDeathTest, DuplicateNameIsFatal)
{
    EXPECT_ASSERTION(
        {
            ItemsRegistry registry;
            registry.m_entry.AddItem("app", [](const ArgStringList&) { return 0; }, true);
        },
        "Duplicate AppEntry item: app");
}

TEST(AppEntryDeathTest, ExceptionLeavingAnItemHaltsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Utils::AppEntry entry;
            entry.AddItem("app", [](const ArgStringList&) -> int { throw std::runtime_error("item failed"); }, true);
            std::ostringstream out;
            entry.RunItem({}, "app", false, out);
        },
        PlatformTest::FatalEnd(), "Halt on unexpected exception(.|\n)*item failed");
}

}  // namespace
