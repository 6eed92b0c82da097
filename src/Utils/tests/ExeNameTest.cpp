#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

#include "Platform/Base/ExePath.h"
#include "Utils/ExeName.h"
#include "Utils/TextEncodings.h"
#include "Utils/internal/MainArgs.h"
#include "Utils/tests/SysTestSupport.h"

namespace {

using Args = std::vector<std::string>;

std::vector<const char*> Pointers(const Args& args)
{
    std::vector<const char*> p;
    for (const std::string& a : args)
        p.push_back(a.c_str());
    p.push_back(nullptr);
    return p;
}

Args Collect(int argc, char** argv)
{
    EXPECT_EQ(argv[argc], nullptr);
    return Args(argv, argv + argc);
}

struct SplitCase {
    const char* label;
    Args argv;
    Args main;
    Args split;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.label;
}

class MainArgsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(MainArgsTest, SplitsAtSeparators)
{
    const SplitCase& c = GetParam();
    const auto p = Pointers(c.argv);
    const Utils::detail::MainArgs args =
        Utils::detail::SplitMainArgs(static_cast<int>(c.argv.size()), p.data(), "{", "}");
    EXPECT_EQ(Collect(args.m_argc, args.m_argv), c.main);
    EXPECT_EQ(Collect(args.m_splitArgc, args.m_splitArgv), c.split);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, MainArgsTest,
    ::testing::Values(SplitCase{"OpenSeparator", {"prog", "a", "b", "{", "c", "d"}, {"prog", "a", "b"}, {"prog", "c", "d"}},
                      SplitCase{"CloseSeparator", {"prog", "c", "d", "}", "a", "b"}, {"prog", "a", "b"}, {"prog", "c", "d"}},
                      SplitCase{"CloseWins", {"prog", "x", "{", "y", "}", "z"}, {"prog", "z"}, {"prog", "x", "{", "y"}},
                      SplitCase{"NoSeparator", {"prog", "a", "b"}, {"prog", "a", "b"}, {"prog"}},
                      SplitCase{"OpenLast", {"prog", "a", "{"}, {"prog", "a"}, {"prog"}},
                      SplitCase{"CloseFirst", {"prog", "}", "a"}, {"prog", "a"}, {"prog"}},
                      SplitCase{"ProgramOnly", {"prog"}, {"prog"}, {"prog"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CmdLineSplitterDeathTest, SecondSeparatorIsAnAssertion)
{
    const Args argv{"prog", "{", "a", "{"};
    const auto p = Pointers(argv);
    EXPECT_ASSERTION(Utils::CmdLineSplitter(4, p.data(), "{"), "leftSide");
}

TEST(CmdLineSplitterDeathTest, EmptyArgumentListIsAnAssertion)
{
    const char* argv[] = {nullptr};
    EXPECT_ASSERTION(Utils::CmdLineSplitter(0, argv, "{"), "argc >= 1");
}

TEST(ObtainExeNameTest, ExistingAbsoluteArgumentIsKept)
{
    SysTest::TempDir dir;
    const auto program = dir.Write("prog", "");
    EXPECT_EQ(Utils::ObtainExeName(program.string()), program.wstring());
}

TEST(ObtainExeNameTest, RelativeOrMissingArgumentGivesModulePath)
{
    EXPECT_EQ(Utils::ObtainExeName("prog"), Platform::GetExePath());
    EXPECT_EQ(Utils::ObtainExeName("/nonexistent/prog"), Platform::GetExePath());
    EXPECT_EQ(Utils::ObtainExeName(""), Platform::GetExePath());
}

class ExeNameDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Run in a child process: the record exists once per process.
[[noreturn]] void InitAndCheckRecord()
{
    const std::string exe = Utils::UnicodeToLocaleString(Platform::GetExePath());
    const Args argv{exe, "a", "b", "{", "c"};
    const auto p = Pointers(argv);
    Utils::ExeName::Init(5, p.data(), "{", "}");
    const Utils::ExeName& e = Utils::ExeName::Instance();
    const std::wstring w = Platform::GetExePath();
    const std::wstring dump = L"    main[3]: " + w + L" a b \n    splitted[2]: " + w + L" c \nBinary: " + w + L"\n";
    const bool ok = e.Argc() == 3 && e.SplitArgc() == 2 && e.GetExeName() == w && e.GetExeNameRaw() == exe &&
                    e.Dump() == dump;
    std::_Exit(ok ? 3 : 4);
}

[[noreturn]] void InitWithRelativeName()
{
    const char* argv[] = {"PlatformWinImplTests", nullptr};
    Utils::ExeName::Init(1, argv, "{", "}");
    std::_Exit(Utils::ExeName::Instance().GetExeName() == Platform::GetExePath() ? 3 : 4);
}

TEST_F(ExeNameDeathTest, InitRecordsArgumentsPathAndDump)
{
    EXPECT_EXIT(InitAndCheckRecord(), ::testing::ExitedWithCode(3), "");
}

TEST_F(ExeNameDeathTest, RelativeProgramNameRecordsModulePath)
{
    EXPECT_EXIT(InitWithRelativeName(), ::testing::ExitedWithCode(3), "");
}

TEST_F(ExeNameDeathTest, InstanceBeforeInitIsAnAssertion)
{
    EXPECT_ASSERTION(Utils::ExeName::Instance(), "g_pExeName != 0");
}

TEST_F(ExeNameDeathTest, SecondInitIsAnAssertion)
{
    const char* argv[] = {"prog", nullptr};
    EXPECT_ASSERTION(
        {
            Utils::ExeName::Init(1, argv, "{", "}");
            Utils::ExeName::Init(1, argv, "{", "}");
        },
        "g_pExeName == 0");
}

}  // namespace
