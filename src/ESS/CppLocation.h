#pragma once

#include <cstdint>
#include <string>

namespace ESS {

// Where an error was raised. The pointers refer to static compiler-made strings; the record is
// copied by value and owns nothing.
struct CppLocation {
    const char* m_file = nullptr;
    const char* m_function = nullptr;
    std::int32_t m_line = 0;

    // file + ":" + line + " in " + function; empty when the file is null, no function part
    // when the function is null.
    std::string ToString() const;
    // ToString() decoded from the locale code page.
    std::wstring ToWString() const;
};

}  // namespace ESS

// The location of the code that expands it.
#define ESS_HERE (::ESS::CppLocation{__FILE__, __PRETTY_FUNCTION__, __LINE__})
