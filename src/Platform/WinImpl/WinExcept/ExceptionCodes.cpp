#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"

#include <cstdio>

#include "Utils/WidenString.h"

namespace WinExcept {

namespace {

struct CodeEntry {
    std::uint32_t m_code;
    const char* m_name;
};

constexpr CodeEntry kCodes[] = {
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xE06D7363, "EXCEPTION_MS_CPP"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000013A, "CONTROL_C_EXIT"},
    {0xC00002B4, "STATUS_FLOAT_MULTIPLE_FAULTS"},
    {0xC00002B5, "STATUS_FLOAT_MULTIPLE_TRAPS"},
    {0xC00002C9, "STATUS_REG_NAT_CONSUMPTION"},
    {0xC015000F, "STATUS_SXS_EARLY_DEACTIVATION"},
    {0xC0150010, "STATUS_SXS_INVALID_DEACTIVATION"},
};

}  // namespace

const char* ExceptionCodeName(std::uint32_t code)
{
    for (const CodeEntry& e : kCodes) {
        if (e.m_code == code)
            return e.m_name;
    }
    return nullptr;
}

std::wstring HexText(std::uint64_t value)
{
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), value > 0xFFFFFFFFull ? "0x%016llx" : "0x%08llx",
                  static_cast<unsigned long long>(value));
    return Utils::WidenString(buffer);
}

std::wstring SystemText(std::uint32_t code, std::uint64_t address)
{
    std::wstring codeText = HexText(code);
    if (const char* name = ExceptionCodeName(code))
        codeText = Utils::WidenString(name) + L" (" + codeText + L")";
    return L"Windows Exception " + codeText + L" at " + HexText(address);
}

}  // namespace WinExcept
