#pragma once

#include <cstdint>
#include <string>

namespace Win32 {

// The type tags of COM values this layer reads (the system's numbers).
enum VarType : std::uint16_t {
    kVtEmpty = 0, kVtNull = 1, kVtI2 = 2, kVtI4 = 3, kVtR4 = 4, kVtR8 = 5, kVtCy = 6, kVtDate = 7, kVtBstr = 8,
    kVtError = 10, kVtBool = 11, kVtDecimal = 14, kVtI1 = 16, kVtUi1 = 17, kVtUi2 = 18, kVtUi4 = 19, kVtI8 = 20,
    kVtUi8 = 21, kVtInt = 22, kVtUint = 23, kVtLpstr = 30, kVtLpwstr = 31, kVtIntPtr = 37, kVtUintPtr = 38,
    kVtClsid = 72, kVtByRef = 0x4000
};

struct Guid {
    std::uint32_t m_data1 = 0;
    std::uint16_t m_data2 = 0;
    std::uint16_t m_data3 = 0;
    std::uint8_t m_data4[8] = {};
};

// A management property value: a type tag and the value of that type, or with kVtByRef a pointer
// to it.
struct Variant {
    std::uint16_t m_vt = kVtEmpty;
    union {
        std::int16_t m_i2;  // also the truth value
        std::int32_t m_i4;
        float m_r4;
        double m_r8;  // also the date
        std::int64_t m_i8;  // also the currency's raw value
        const wchar_t* m_bstr;
        std::int8_t m_i1;
        std::uint8_t m_ui1;
        std::uint16_t m_ui2;
        std::uint32_t m_ui4;
        std::uint64_t m_ui8;
        const void* m_byRef;
    };
    Variant() : m_i8(0) {}
};

// A device property value.
struct PropVariant {
    std::uint16_t m_vt = kVtEmpty;
    union {
        std::uint32_t m_ui4;
        const wchar_t* m_bstr;
        const char* m_lpstr;
        const wchar_t* m_lpwstr;
        const Guid* m_clsid;
    };
    PropVariant() : m_lpstr(nullptr) {}
};

struct SystemTime {
    int m_year = 0;
    int m_month = 0;
    int m_dayOfWeek = 0;
    int m_day = 0;
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    int m_milliseconds = 0;
};

// A COM date (days since 30 December 1899, the fraction the time of day) to the second; false
// outside the years 100 to 9999.
bool VariantTimeToSystemTime(double date, SystemTime& out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::wstring StringFromCLSID(const Guid& guid);

std::wstring VariantToString(const Variant& value);
std::wstring PropVariantToString(const PropVariant& value);

}  // namespace Win32
