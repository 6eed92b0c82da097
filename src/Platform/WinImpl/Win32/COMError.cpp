#include "Platform/WinImpl/Win32/COMError.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>
#include <fmt/xchar.h>

namespace Win32 {

namespace {

// The texts of the HRESULTs this layer produces itself; every other code has none.
const wchar_t* SystemText(HRESULT hr)
{
    switch (static_cast<std::uint32_t>(hr)) {
    case 0x00000000u: return L"The call succeeded.";
    case 0x80004002u: return L"The object does not offer the interface asked for.";
    case 0x80004003u: return L"A pointer argument is not valid.";
    case 0x80004005u: return L"The call failed for an unspecified reason.";
    case 0x80004021u: return L"The operation is not supported on this system.";
    case 0x8007000Eu: return L"There is not enough memory to complete the operation.";
    case 0x80070057u: return L"An argument is not valid.";
    case 0x80070490u: return L"The element was not found.";
    case 0x80010106u: return L"The thread's COM apartment cannot be changed after it was set.";
    case 0x80041001u: return L"The management query failed.";
    case 0x88890004u: return L"The audio device was removed or disabled.";
    default: return nullptr;
    }
}

std::wstring MakeMessage(HRESULT hr)
{
    if (const wchar_t* text = SystemText(hr))
        return text;
    const std::uint32_t code = static_cast<std::uint32_t>(hr);
    if (code >= 0x80040201u && code <= 0x8004FFFFu)
        return fmt::format(L"IDispatch error #{}", code - 0x80040200u);
    return fmt::format(L"Unknown error 0x{:X}", code);
}

}  // namespace

ComError::ComError(HRESULT hr) : m_hr(hr) {}

ComError::ComError(HRESULT hr, std::wstring description, std::wstring source)
    : m_hr(hr), m_description(std::move(description)), m_source(std::move(source))
{
}

const std::wstring& ComError::ErrorMessage() const
{
    if (!m_message)
        m_message = std::make_shared<const std::wstring>(MakeMessage(m_hr));
    return *m_message;
}

std::wstring ComErrorToString(const ComError& e)
{
    std::wstring description = e.Description();
    if (description.empty())
        description = e.ErrorMessage();
    if (description.empty())
        description = L"<NoDescription>";
    if (!e.Source().empty())
        description += L"; Source: \"" + e.Source() + L"\"";
    std::wstring text = fmt::format(L"COM error 0x{:0>8X} - \"{}\"", static_cast<std::uint32_t>(e.Error()), description);
    if (const auto* own = dynamic_cast<const COMError*>(&e))
        text += L" at " + own->Location().ToWString();
    return text;
}

}  // namespace Win32
