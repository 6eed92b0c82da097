#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ESS/CppLocation.h"

namespace Win32 {

using HRESULT = std::int32_t;

constexpr HRESULT kSOk = 0;
constexpr HRESULT kSFalse = 1;
constexpr HRESULT kEFail = static_cast<HRESULT>(0x80004005);
constexpr HRESULT kEOutOfMemory = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT kCoENotSupported = static_cast<HRESULT>(0x80004021);
constexpr HRESULT kRpcEChangedMode = static_cast<HRESULT>(0x80010106);

// A COM error: the HRESULT and, when the failing object gave one, its error information
// (description and source). The system message is made on first use and kept.
class ComError {
public:
    explicit ComError(HRESULT hr);
    ComError(HRESULT hr, std::wstring description, std::wstring source);
    virtual ~ComError() = default;
    ComError(const ComError&) = default;
    ComError& operator=(const ComError&) = default;

    HRESULT Error() const { return m_hr; }
    // The error information's texts; empty without it.
    const std::wstring& Description() const { return m_description; }
    const std::wstring& Source() const { return m_source; }
    // The system's text of the HRESULT, or its "IDispatch error #n" / "Unknown error 0x.." stand-in.
    const std::wstring& ErrorMessage() const;

private:
    HRESULT m_hr;
    std::wstring m_description;
    std::wstring m_source;
    mutable std::shared_ptr<const std::wstring> m_message;
};

// The name the COM-support error goes by in the code that catches it.
using _com_error = ComError;

// A failed COM call of this code, with where it failed. Not a std::exception: handlers of those
// do not catch it.
class COMError : public ComError {
public:
    COMError(HRESULT hr, const ESS::CppLocation& location) : ComError(hr), m_location(location) {}

    const ESS::CppLocation& Location() const { return m_location; }

private:
    ESS::CppLocation m_location;
};

// "COM error 0xXXXXXXXX - "<description>"" [+ " at <location>" for a COMError].
std::wstring ComErrorToString(const ComError& e);

}  // namespace Win32
