#pragma once

#include <cstdint>
#include <string>

namespace Win32 {

// A wide text buffer of N characters for a call that writes a string and reports its length in
// characters: pass Buffer() and Length() to the call, then take GetResult().
class ApiStrInOut {
public:
    explicit ApiStrInOut(std::uint32_t size) : m_buffer(size, L'\0'), m_length(size) {}

    wchar_t* Buffer() { return m_buffer.data(); }
    std::uint32_t* Length() { return &m_length; }

    // The written text; raises ESS::Exception "ApiStrInOut bad output string size" when the
    // reported length exceeds the buffer.
    std::wstring GetResult() const;

private:
    std::wstring m_buffer;
    std::uint32_t m_length;
};

}  // namespace Win32
