#pragma once

#include <string>
#include <typeinfo>

namespace Platform {

// The run-time type name as the compiler's run-time library reports it, demangled
// ("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >").
// The mangled name when demangling fails. Any thread.
std::string RawTypeName(const std::type_info& type);

template <class T>
std::string RawTypeName()
{
    return RawTypeName(typeid(T));
}

// The readable form of a raw type name used in exception texts: "std::string" and "std::wstring"
// for the two standard strings; otherwise the words class/enum/struct with the character after
// them, a trailing " __ptr64" and every blank removed, in the "Windows-1251" code page.
// Any thread.
std::string PrettyTypeName(const std::string& raw);

}  // namespace Platform
