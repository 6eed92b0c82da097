#pragma once

#include <sstream>
#include <string>

namespace Utils {

// The value as a wide stream writes it with the default format (a char as one character,
// an unsigned char as its number, a float with at most 6 significant digits).
template <class T>
std::wstring ToWString(const T& value)
{
    std::wostringstream out;
    out << value;
    return out.str();
}

template <>
inline std::wstring ToWString<unsigned char>(const unsigned char& value)
{
    return ToWString(static_cast<unsigned>(value));
}

}  // namespace Utils
