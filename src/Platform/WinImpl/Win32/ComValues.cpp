#include "Platform/WinImpl/Win32/ComValues.h"

#include <cmath>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "Utils/TextEncodings.h"
#include "Utils/ToWString.h"

namespace Win32 {

namespace {

// Days from 1 March of year 0 in the proleptic Gregorian calendar to the given day.
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    y -= m <= 2 ? 1 : 0;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0));
}

template <class T>
const T* Ref(const Variant& v)
{
    return static_cast<const T*>(v.m_byRef);
}

std::wstring DateText(double date)
{
    SystemTime t;
    if (!VariantTimeToSystemTime(date, t))
        return {};
    return fmt::format(L"{}-{}-{} {}:{}:{}", t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second);
}

std::wstring Truth(std::int16_t value)
{
    return value != 0 ? L"true" : L"false";
}

std::wstring ByValue(const Variant& v)
{
    switch (v.m_vt) {
    case kVtI2:
    case kVtBool: return Truth(v.m_i2);
    case kVtI4:
    case kVtError:
    case kVtIntPtr:
    case kVtInt: return Utils::ToWString(v.m_i4);
    case kVtR4: return Utils::ToWString(v.m_r4);
    case kVtR8:
    case kVtDate: return DateText(v.m_r8);
    case kVtCy:
    case kVtI8: return Utils::ToWString(static_cast<long long>(v.m_i8));
    case kVtBstr: return v.m_bstr != nullptr ? std::wstring(v.m_bstr) : std::wstring();
    case kVtI1: return Utils::ToWString(static_cast<char>(v.m_i1));
    case kVtUi1: return Utils::ToWString(v.m_ui1);
    case kVtUi2: return Utils::ToWString(v.m_ui2);
    case kVtUi4:
    case kVtUintPtr:
    case kVtUint: return Utils::ToWString(v.m_ui4);
    case kVtUi8: return Utils::ToWString(static_cast<unsigned long long>(v.m_ui8));
    default: return {};
    }
}

std::wstring ByReference(const Variant& v)
{
    if (v.m_byRef == nullptr)
        return {};
    switch (v.m_vt & ~kVtByRef) {
    case kVtI2:
    case kVtBool: return Truth(*Ref<std::int16_t>(v));
    case kVtI4:
    case kVtError:
    case kVtIntPtr:
    case kVtInt: return Utils::ToWString(*Ref<std::int32_t>(v));
    case kVtR4: return Utils::ToWString(*Ref<float>(v));
    case kVtR8:
    case kVtDate: return DateText(*Ref<double>(v));
    case kVtCy:
    case kVtI8: return Utils::ToWString(static_cast<long long>(*Ref<std::int64_t>(v)));
    case kVtBstr: {
        const wchar_t* const* s = Ref<const wchar_t*>(v);
        return *s != nullptr ? std::wstring(*s) : std::wstring();
    }
    case kVtI1: return Utils::ToWString(static_cast<char>(*Ref<std::int8_t>(v)));
    case kVtUi1: return Utils::ToWString(*Ref<std::uint8_t>(v));
    case kVtUi2: return Utils::ToWString(*Ref<std::uint16_t>(v));
    case kVtUi4:
    case kVtUintPtr:
    case kVtUint: return Utils::ToWString(*Ref<std::uint32_t>(v));
    case kVtUi8: return Utils::ToWString(static_cast<unsigned long long>(*Ref<std::uint64_t>(v)));
    default: return {};
    }
}

}  // namespace

bool VariantTimeToSystemTime(double date, SystemTime& out)
{
    // 1 January 100 and the end of 31 December 9999.
    constexpr double kBefore = -657435.0;
    constexpr double kAfter = 2958466.0;
    if (!std::isfinite(date) || date <= kBefore || date >= kAfter)
        return false;
    // The whole part counts days; the fraction is the time of day also before 1899 (-1.25 is 6:00
    // on 29 December 1899).
    long long days = static_cast<long long>(date);
    long long seconds = std::llround(std::fabs(date - static_cast<double>(days)) * 86400.0);
    if (seconds >= 86400) {
        ++days;
        seconds -= 86400;
    }
    const long long dayNumber = DaysFromCivil(1899, 12, 30) + days;
    CivilFromDays(dayNumber, out.m_year, out.m_month, out.m_day);
    out.m_dayOfWeek = static_cast<int>(((dayNumber % 7) + 11) % 7);  // 1 January 1970 was a Thursday (4)
    out.m_hour = static_cast<int>(seconds / 3600);
    out.m_minute = static_cast<int>(seconds / 60 % 60);
    out.m_second = static_cast<int>(seconds % 60);
    out.m_milliseconds = 0;
    return true;
}

std::wstring StringFromCLSID(const Guid& g)
{
    return fmt::format(L"{{{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}}}", g.m_data1,
                       g.m_data2, g.m_data3, g.m_data4[0], g.m_data4[1], g.m_data4[2], g.m_data4[3], g.m_data4[4],
                       g.m_data4[5], g.m_data4[6], g.m_data4[7]);
}

std::wstring VariantToString(const Variant& value)
{
    return (value.m_vt & kVtByRef) != 0 ? ByReference(value) : ByValue(value);
}

std::wstring PropVariantToString(const PropVariant& value)
{
    switch (value.m_vt) {
    case kVtBstr: return value.m_bstr != nullptr ? std::wstring(value.m_bstr) : std::wstring();
    case kVtLpstr: return value.m_lpstr != nullptr ? Utils::LocaleStringToUnicode(value.m_lpstr) : std::wstring();
    case kVtLpwstr: return value.m_lpwstr != nullptr ? std::wstring(value.m_lpwstr) : std::wstring();
    case kVtClsid: return value.m_clsid != nullptr ? StringFromCLSID(*value.m_clsid) : std::wstring();
    default: return {};
    }
}

}  // namespace Win32
