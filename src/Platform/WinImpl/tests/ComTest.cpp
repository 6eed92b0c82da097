#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "ESS/tests/AssertionDeath.h"
#include "Platform/WinImpl/Win32/COMError.h"
#include "Platform/WinImpl/Win32/ComValues.h"
#include "Platform/WinImpl/Win32/SafeCOM.h"
#include "Utils/ToWString.h"

namespace {

using Win32::ApartmentKind;
using Win32::CurrentApartment;
using Win32::HRESULT;

// Each case runs on a fresh thread: the apartment is counted per thread.
template <class F>
void OnNewThread(F body)
{
    std::thread(body).join();
}

TEST(SafeComTest, NestedHoldersUninitialiseOnceEachAndTheOuterLeaves)
{
    OnNewThread([] {
        {
            Win32::SafeCOM outer(true);
            EXPECT_EQ(CurrentApartment(), ApartmentKind::Multithreaded);
            {
                Win32::SafeCOM inner(true);  // S_FALSE: still counted
                EXPECT_EQ(Win32::CoInitializeEx(nullptr, Win32::kCoInitMultithreaded), Win32::kSFalse);
                Win32::CoUninitialize();
            }
            EXPECT_EQ(CurrentApartment(), ApartmentKind::Multithreaded);
        }
        EXPECT_EQ(CurrentApartment(), ApartmentKind::None);
    });
}

TEST(SafeComTest, OnASingleThreadedThreadItBorrowsAndItsEndCallsNothing)
{
    std::unique_ptr<Win32::SafeCOM> holder;
    OnNewThread([&] {
        ASSERT_EQ(Win32::CoInitializeEx(nullptr, Win32::kCoInitApartmentThreaded), Win32::kSOk);
        holder = std::make_unique<Win32::SafeCOM>(true);
        EXPECT_EQ(CurrentApartment(), ApartmentKind::SingleThreaded);
    });
    holder.reset();  // on another thread: nothing to leave, no assertion
    OnNewThread([&] {
        ASSERT_EQ(Win32::CoInitializeEx(nullptr, Win32::kCoInitApartmentThreaded), Win32::kSOk);
        { Win32::SafeCOM borrowed(true); }
        EXPECT_EQ(CurrentApartment(), ApartmentKind::SingleThreaded);
        Win32::CoUninitialize();
        EXPECT_EQ(CurrentApartment(), ApartmentKind::None);
    });
}

TEST(SafeComTest, AFailedEntryThrowsTheComErrorAndLeavesNoApartment)
{
    OnNewThread([] {
        Win32::FailNextCoInitialize(Win32::kEOutOfMemory);
        try {
            Win32::SafeCOM holder(true);
            ADD_FAILURE() << "no error";
        } catch (const Win32::COMError& e) {
            EXPECT_EQ(e.Error(), Win32::kEOutOfMemory);
            EXPECT_NE(Win32::ComErrorToString(e).find(L" at "), std::wstring::npos);
        }
        EXPECT_EQ(CurrentApartment(), ApartmentKind::None);
    });
}

TEST(SafeComDeathTest, AnOwningHolderDestroyedOnAnotherThreadIsFatal)
{
    EXPECT_ASSERTION(
        {
            auto holder = std::make_unique<Win32::SafeCOM>(true);
            std::thread([&] { holder.reset(); }).join();
        },
        "( m_initThreadId == Platform::Thread::GetCurrentThreadID() ) && \"Invalid thread context\"");
}

struct ComTextCase {
    const char* m_name;
    std::uint32_t m_hr;
    const wchar_t* m_description;
    const wchar_t* m_source;
    const wchar_t* m_expected;
};

void PrintTo(const ComTextCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class ComErrorTextTest : public ::testing::TestWithParam<ComTextCase> {};

TEST_P(ComErrorTextTest, IsOneLine)
{
    const ComTextCase& c = GetParam();
    const Win32::_com_error e(static_cast<HRESULT>(c.m_hr), c.m_description, c.m_source);
    EXPECT_EQ(Win32::ComErrorToString(e), c.m_expected);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ComErrorTextTest,
    ::testing::Values(
        ComTextCase{"Description", 0x80004005, L"Broken pipe of the provider", L"",
                    L"COM error 0x80004005 - \"Broken pipe of the provider\""},
        ComTextCase{"DescriptionAndSource", 0x80041001, L"Query failed", L"WinMgmt",
                    L"COM error 0x80041001 - \"Query failed; Source: \"WinMgmt\"\""},
        ComTextCase{"DispatchRange", 0x80040205, L"", L"", L"COM error 0x80040205 - \"IDispatch error #5\""},
        ComTextCase{"DispatchRangeLast", 0x8004FFFF, L"", L"", L"COM error 0x8004FFFF - \"IDispatch error #65023\""},
        ComTextCase{"UnknownWithoutLeadingZeros", 0x89AB, L"", L"", L"COM error 0x000089AB - \"Unknown error 0x89AB\""},
        ComTextCase{"UnknownFailure", 0x80040200, L"", L"", L"COM error 0x80040200 - \"Unknown error 0x80040200\""},
        ComTextCase{"SystemText", 0x80010106, L"", L"",
                    L"COM error 0x80010106 - \"The thread's COM apartment cannot be changed after it was set.\""}),
    [](const ::testing::TestParamInfo<ComTextCase>& info) { return std::string(info.param.m_name); });

TEST(ComErrorTextTest, OwnErrorsEndWithTheirLocation)
{
    const ESS::CppLocation here = ESS_HERE;
    const Win32::COMError e(Win32::kCoENotSupported, here);
    const std::wstring text = Win32::ComErrorToString(e);
    EXPECT_EQ(text.rfind(L"COM error 0x80004021 - \"", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - here.ToWString().size() - 4), L" at " + here.ToWString());
    // A copy keeps the location and the message.
    const Win32::COMError copy = e;
    EXPECT_EQ(Win32::ComErrorToString(copy), text);
}

struct VariantCase {
    const char* m_name;
    Win32::Variant m_value;
    const wchar_t* m_expected;
};

void PrintTo(const VariantCase& c, std::ostream* os)
{
    *os << c.m_name;
}

Win32::Variant V(std::uint16_t vt, std::int64_t raw)
{
    Win32::Variant v;
    v.m_vt = vt;
    v.m_i8 = raw;
    return v;
}

Win32::Variant I2(std::uint16_t vt, std::int16_t x) { Win32::Variant v; v.m_vt = vt; v.m_i2 = x; return v; }
Win32::Variant I4(std::uint16_t vt, std::int32_t x) { Win32::Variant v; v.m_vt = vt; v.m_i4 = x; return v; }
Win32::Variant R4(float x) { Win32::Variant v; v.m_vt = Win32::kVtR4; v.m_r4 = x; return v; }
Win32::Variant R8(std::uint16_t vt, double x) { Win32::Variant v; v.m_vt = vt; v.m_r8 = x; return v; }
Win32::Variant I1(std::int8_t x) { Win32::Variant v; v.m_vt = Win32::kVtI1; v.m_i1 = x; return v; }
Win32::Variant Ui1(std::uint8_t x) { Win32::Variant v; v.m_vt = Win32::kVtUi1; v.m_ui1 = x; return v; }
Win32::Variant Ui2(std::uint16_t x) { Win32::Variant v; v.m_vt = Win32::kVtUi2; v.m_ui2 = x; return v; }
Win32::Variant Ui4(std::uint16_t vt, std::uint32_t x) { Win32::Variant v; v.m_vt = vt; v.m_ui4 = x; return v; }
Win32::Variant Ui8(std::uint64_t x) { Win32::Variant v; v.m_vt = Win32::kVtUi8; v.m_ui8 = x; return v; }
Win32::Variant Bstr(const wchar_t* s) { Win32::Variant v; v.m_vt = Win32::kVtBstr; v.m_bstr = s; return v; }
Win32::Variant Ref(std::uint16_t vt, const void* p) { Win32::Variant v; v.m_vt = vt | Win32::kVtByRef; v.m_byRef = p; return v; }

const std::int16_t g_refTrue = -1;
const std::int32_t g_refI4 = -42;
const double g_refDate = 44262.37847222222;  // 7 March 2021, 9:05:00
const std::uint64_t g_refUi8 = 18446744073709551615ull;
const wchar_t* const g_refBstr = L"by reference";
const wchar_t* const g_refNullBstr = nullptr;

class VariantTextTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(VariantTextTest, FollowsTheTypeTag)
{
    EXPECT_EQ(Win32::VariantToString(GetParam().m_value), GetParam().m_expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, VariantTextTest,
    ::testing::Values(
        VariantCase{"Empty", V(Win32::kVtEmpty, 5), L""}, VariantCase{"Null", V(Win32::kVtNull, 5), L""},
        VariantCase{"BoolMinusOne", I2(Win32::kVtBool, -1), L"true"},
        VariantCase{"BoolZero", I2(Win32::kVtBool, 0), L"false"},
        VariantCase{"I2IsATruthValue", I2(Win32::kVtI2, 5), L"true"},
        VariantCase{"I4", I4(Win32::kVtI4, -2147483647 - 1), L"-2147483648"},
        VariantCase{"Error", I4(Win32::kVtError, -5), L"-5"}, VariantCase{"Int", I4(Win32::kVtInt, 12), L"12"},
        VariantCase{"R4Half", R4(0.5f), L"0.5"}, VariantCase{"R4TenMillion", R4(1e7f), L"1e+07"},
        VariantCase{"Date", R8(Win32::kVtDate, g_refDate), L"2021-3-7 9:5:0"},
        VariantCase{"R8IsADate", R8(Win32::kVtR8, 2.5), L"1900-1-1 12:0:0"},
        VariantCase{"DateBefore1899KeepsItsTimeOfDay", R8(Win32::kVtDate, -1.25), L"1899-12-29 6:0:0"},
        VariantCase{"DateOutOfRange", R8(Win32::kVtDate, 3e6), L""},
        VariantCase{"Currency", V(Win32::kVtCy, -123456789012345), L"-123456789012345"},
        VariantCase{"I8", V(Win32::kVtI8, 9007199254740993), L"9007199254740993"},
        VariantCase{"Bstr", Bstr(L"Intel(R) Core"), L"Intel(R) Core"}, VariantCase{"NullBstr", Bstr(nullptr), L""},
        VariantCase{"I1", I1(65), L"A"}, VariantCase{"Ui1", Ui1(7), L"7"}, VariantCase{"Ui2", Ui2(65535), L"65535"},
        VariantCase{"Ui4", Ui4(Win32::kVtUi4, 4294967295u), L"4294967295"},
        VariantCase{"Uint", Ui4(Win32::kVtUint, 3u), L"3"}, VariantCase{"Ui8", Ui8(g_refUi8), L"18446744073709551615"},
        VariantCase{"Decimal", V(Win32::kVtDecimal, 1), L""},
        VariantCase{"RefBool", Ref(Win32::kVtBool, &g_refTrue), L"true"},
        VariantCase{"RefI4", Ref(Win32::kVtI4, &g_refI4), L"-42"},
        VariantCase{"RefDate", Ref(Win32::kVtDate, &g_refDate), L"2021-3-7 9:5:0"},
        VariantCase{"RefUi8", Ref(Win32::kVtUi8, &g_refUi8), L"18446744073709551615"},
        VariantCase{"RefBstr", Ref(Win32::kVtBstr, &g_refBstr), L"by reference"},
        VariantCase{"RefNullBstr", Ref(Win32::kVtBstr, &g_refNullBstr), L""},
        VariantCase{"NullReference", Ref(Win32::kVtI4, nullptr), L""}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return std::string(info.param.m_name); });

TEST(PropVariantTextTest, StringsAndClassIdsOnly)
{
    Win32::PropVariant v;
    v.m_vt = Win32::kVtUi4;
    v.m_ui4 = 7;
    EXPECT_EQ(Win32::PropVariantToString(v), L"");
    v.m_vt = Win32::kVtLpwstr;
    v.m_lpwstr = L"Speakers";
    EXPECT_EQ(Win32::PropVariantToString(v), L"Speakers");
    v.m_vt = Win32::kVtLpstr;
    v.m_lpstr = "Line In";
    EXPECT_EQ(Win32::PropVariantToString(v), L"Line In");
    v.m_vt = Win32::kVtBstr;
    v.m_bstr = nullptr;
    EXPECT_EQ(Win32::PropVariantToString(v), L"");
    const Win32::Guid guid{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
    v.m_vt = Win32::kVtClsid;
    v.m_clsid = &guid;
    EXPECT_EQ(Win32::PropVariantToString(v), L"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    v.m_clsid = nullptr;
    EXPECT_EQ(Win32::PropVariantToString(v), L"");
}

TEST(ComDateTest, RoundsToTheSecondAndNamesTheWeekday)
{
    Win32::SystemTime t;
    ASSERT_TRUE(Win32::VariantTimeToSystemTime(0.0, t));
    EXPECT_EQ(t.m_year, 1899);
    EXPECT_EQ(t.m_month, 12);
    EXPECT_EQ(t.m_day, 30);
    EXPECT_EQ(t.m_dayOfWeek, 6);  // a Saturday
    ASSERT_TRUE(Win32::VariantTimeToSystemTime(1.0 - 1e-7, t));  // rounds up to the next midnight
    EXPECT_EQ(t.m_day, 31);
    EXPECT_EQ(t.m_hour, 0);
    ASSERT_TRUE(Win32::VariantTimeToSystemTime(2958465.9999, t));
    EXPECT_EQ(t.m_year, 9999);
    EXPECT_FALSE(Win32::VariantTimeToSystemTime(-657435.0, t));
    ASSERT_TRUE(Win32::VariantTimeToSystemTime(-657434.0, t));
    EXPECT_EQ(t.m_year, 100);
    EXPECT_EQ(t.m_month, 1);
    EXPECT_EQ(t.m_day, 1);
}

TEST(ToWStringTest, WritesWithTheStreamsDefaultFormat)
{
    EXPECT_EQ(Utils::ToWString('A'), L"A");
    EXPECT_EQ(Utils::ToWString(static_cast<unsigned char>(200)), L"200");
    EXPECT_EQ(Utils::ToWString(-7L), L"-7");
    EXPECT_EQ(Utils::ToWString(18446744073709551615ull), L"18446744073709551615");
    EXPECT_EQ(Utils::ToWString(0.5f), L"0.5");
    EXPECT_EQ(Utils::ToWString(1e7f), L"1e+07");
}

}  // namespace
