/*
 * Pins down how device names from the system and from the audio library are paired, using
 * parameterized cases. NamesMatch is checked on name pairs, and ResolvePjName on a three-entry
 * input list that may have a default. AudioDevList is checked for its default choice, its map text
 * and the assertions it raises on misuse. Each parameterized case carries its own name, and the
 * lambda passed to INSTANTIATE_TEST_SUITE_P uses it as the test's suffix.
 */
#include <gtest/gtest.h>

#include <string>

#include "ESS/tests/AssertionDeath.h"
#include "PjsAudioDev/MatchPjAndSysAudioDevs.h"
#include "ProtoTestSupport.h"

namespace {

using namespace PjsAudioDev::MatchPjAndSysAudioDevs;

// One NamesMatch case: the system name, the library's name for the same device and the expected
// verdict.
struct NameCase {
    const char* name;
    const wchar_t* sys;
    const wchar_t* pj;
    bool match;
};

class NamesMatchTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesMatchTest, PairsNamesByTheLibrarysRules)
{
    EXPECT_EQ(NamesMatch(GetParam().sys, GetParam().pj), GetParam().match);
}

// The expected verdicts: the library name may be a cut-off beginning of the system name, and an
// empty one matches anything. A '?' matches a non-ASCII character but not an ASCII letter. Letter
// case counts.
INSTANTIATE_TEST_SUITE_P(
    Names, NamesMatchTest,
    ::testing::Values(NameCase{"Equal", L"Speakers (Realtek Audio)", L"Speakers (Realtek Audio)", true},
                      NameCase{"CutBeginning", L"Headset Microphone (Jabra Link 380 USB)", L"Headset Microphone (Jabra Li",
                               true},
                      NameCase{"EmptyLibraryName", L"Speakers", L"", true},
                      NameCase{"Different", L"Speakers", L"Headset", false},
                      NameCase{"QuestionMarksForCyrillic", L"\x0414\x0438\x043d\x0430\x043c\x0438\x043a\x0438 (USB)",
                               L"???????? (USB)", true},
                      NameCase{"QuestionMarkForAsciiLetter", L"Mic A", L"Mic ?", false},
                      NameCase{"QuestionMarkForQuestionMark", L"Mic ?", L"Mic ?", true},
                      NameCase{"CaseMatters", L"speakers", L"Speakers", false}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Three input devices, where only "Mic B" can be the default, so the fallback cases can tell the
// default apart from the others.
AudioDevList MakeList(bool withDefault)
{
    AudioDevList list(/*input=*/true);
    list.Add(L"Mic A", L"Microphone A (USB)", false);
    list.Add(L"Mic B", L"Microphone B (USB)", withDefault);
    list.Add(L"Mic C", L"Microphone C (USB)", false);
    return list;
}

struct ResolveCase {
    const char* name;
    bool withDefault;
    const wchar_t* sysName;
    const wchar_t* pjName;
};

class ResolvePjNameTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolvePjNameTest, GivesTheDeviceToOpen)
{
    EXPECT_EQ(ResolvePjName(MakeList(GetParam().withDefault), GetParam().sysName), GetParam().pjName);
}

// A known system name gives its library name whatever the default. An unknown or empty name falls
// back to the default, or to "" when there is none. A library name passed as the system name ("Mic
// C") is not found and also falls back.
INSTANTIATE_TEST_SUITE_P(
    Names, ResolvePjNameTest,
    ::testing::Values(ResolveCase{"KnownName", true, L"Microphone C (USB)", L"Mic C"},
                      ResolveCase{"KnownNameWithoutDefault", false, L"Microphone A (USB)", L"Mic A"},
                      ResolveCase{"UnknownNameTakesTheDefault", true, L"Gone", L"Mic B"},
                      ResolveCase{"EmptyNameTakesTheDefault", true, L"", L"Mic B"},
                      ResolveCase{"NoDefaultGivesNoDevice", false, L"", L""},
                      ResolveCase{"PjNameIsNoUiName", true, L"Mic C", L"Mic B"}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) { return std::string(info.param.name); });

// Two entries both marked default make index 1 the default. In the map text that row starts with
// '*', and the input header pads "Input" with two spaces.
TEST(AudioDevList, TheLastDefaultWinsAndTheMapShowsIt)
{
    AudioDevList list(/*input=*/false);
    list.Add(L"Spk A", L"Speakers A", true);
    list.Add(L"Spk B", L"Speakers B", true);
    EXPECT_EQ(list.DefaultIndex(), 1);
    EXPECT_EQ(list.ToString(), L"Output dev map (sysName#uiName): \n\tSpeakers A#Spk A\n*\tSpeakers B#Spk B\n");
    EXPECT_EQ(AudioDevList(true).ToString(), L"Input  dev map (sysName#uiName): \n");
    EXPECT_EQ(list.ResolveToUiName(L"Spk A"), L"Speakers A");
    EXPECT_EQ(list.ResolveToPjName(L"Speakers B"), L"Spk B");
}

// Unlike ResolvePjName, the direct lookups assert on unknown names. Adding a library name twice
// and asking an empty list for its default also assert.
TEST(AudioDevListDeath, BrokenInvariants)
{
    AudioDevList list(/*input=*/true);
    EXPECT_ASSERTION(list.GetDefaultPjName(), "!IsEmpty()");
    list.Add(L"Mic", L"Microphone", false);
    EXPECT_ASSERTION(list.Add(L"Mic", L"Other", false), "!Exist(pjName)");
    EXPECT_ASSERTION(list.ResolveToUiName(L"Gone"), "i >= 0");
    EXPECT_ASSERTION(list.ResolveToPjName(L"Gone"), "i >= 0");
}

}  // namespace
