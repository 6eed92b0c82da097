#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "ESS/CppLocation.h"

namespace Win32 {

using HRESULT = std::int32_t;

constexpr HRESULT kCoENotSupported = static_cast<HRESULT>(0x80004021);
constexpr HRESULT kSOk = 0;
constexpr HRESULT kSFalse = 1;

// A failed COM call: its HRESULT and where it was raised.
class COMError : public std::exception {
public:
    COMError(HRESULT hr, const ESS::CppLocation& location) : m_hr(hr), m_location(location) {}

    HRESULT Error() const { return m_hr; }
    const ESS::CppLocation& Location() const { return m_location; }
    const char* what() const noexcept override { return "COM error"; }

private:
    HRESULT m_hr;
    ESS::CppLocation m_location;
};

}  // namespace Win32
