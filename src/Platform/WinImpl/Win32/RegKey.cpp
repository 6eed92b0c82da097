#include "Platform/WinImpl/Win32/RegKey.h"

#include <cstdlib>

#include "ESS/Assert.h"
#include "Platform/WinImpl/Win32/LastError.h"
#include "Platform/WinImpl/internal/RegistryHive.h"
#include "Utils/TextEncodings.h"

namespace Win32 {

namespace detail {

struct RegKeyData {
    std::wstring m_path;  // normalised
    RegValues m_values;
    bool m_predefined = false;
};

}  // namespace detail

namespace {

constexpr std::size_t kValueBufferBytes = 2048;
constexpr std::size_t kExpandBufferChars = 1024;
constexpr std::size_t kMaxExpandedCount = 1022;

HKEY Predefined(const wchar_t* root)
{
    // One object per root for the life of the process; its values are never read.
    return new detail::RegKeyData{root, {}, true};
}

std::size_t Utf16Units(const std::wstring& text)
{
    return Utils::ToUtf16Units(text).size();
}

std::size_t DataBytes(const detail::RegValue& value)
{
    switch (value.m_type) {
    case detail::RegType::Dword: return 4;
    case detail::RegType::Qword: return 8;
    case detail::RegType::MultiSz: return 2 * (Utf16Units(value.m_text) + 2);
    default: return 2 * (Utf16Units(value.m_text) + 1);
    }
}

}  // namespace

HKEY HKeyClassesRoot()
{
    static const HKEY key = Predefined(L"HKEY_CLASSES_ROOT");
    return key;
}

HKEY HKeyCurrentUser()
{
    static const HKEY key = Predefined(L"HKEY_CURRENT_USER");
    return key;
}

HKEY HKeyLocalMachine()
{
    static const HKEY key = Predefined(L"HKEY_LOCAL_MACHINE");
    return key;
}

HKEY HKeyUsers()
{
    static const HKEY key = Predefined(L"HKEY_USERS");
    return key;
}

HKEY HKeyCurrentConfig()
{
    static const HKEY key = Predefined(L"HKEY_CURRENT_CONFIG");
    return key;
}

std::wstring ExpandEnvironmentText(const std::wstring& text)
{
    std::wstring result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find(L'%', pos);
        if (open == std::wstring::npos)
            break;
        const auto close = text.find(L'%', open + 1);
        if (close == std::wstring::npos)
            break;
        result += text.substr(pos, open - pos);
        const std::wstring name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(Utils::UnicodeToLocaleString(name).c_str());
        if (value != nullptr) {
            result += Utils::LocaleStringToUnicode(value);
            pos = close + 1;
        } else {
            // Not a known variable: keep the first "%" and look for a reference from the second on.
            result += text.substr(open, close - open);
            pos = close;
        }
    }
    result += text.substr(pos);
    return result;
}

RegKey::~RegKey()
{
    Close();
}

bool RegKey::Open(HKEY parent, const std::wstring& path, bool /*readOnly*/, int /*view*/)
{
    Close();
    if (parent == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    const std::wstring full =
        detail::NormalizeKeyPath(path.empty() ? parent->m_path : parent->m_path + L"\\" + path);
    std::optional<detail::RegValues> values = detail::OpenHiveKey(full);
    if (!values) {
        SetLastError(kErrorFileNotFound);
        return false;
    }
    m_key = new detail::RegKeyData{full, std::move(*values), false};
    return true;
}

void RegKey::Close()
{
    if (m_key != nullptr && !m_key->m_predefined)
        delete m_key;
    m_key = nullptr;
}

std::wstring RegKey::String(const std::wstring& name) const
{
    ESS_ASSERT(Valid() && "Invalid key");
    const auto found = m_key->m_values.find(detail::NormalizeValueName(name));
    if (found == m_key->m_values.end())
        return {};
    const detail::RegValue& value = found->second;
    if (DataBytes(value) > kValueBufferBytes)
        return {};
    switch (value.m_type) {
    case detail::RegType::ExpandSz: {
        const std::wstring expanded = ExpandEnvironmentText(value.m_text);
        const std::size_t count = Utf16Units(expanded) + 1;
        if (count <= kExpandBufferChars && count >= 1 && count <= kMaxExpandedCount)
            return expanded;
        return value.m_text;
    }
    case detail::RegType::Dword:
    case detail::RegType::Qword: return std::to_wstring(value.m_number);
    case detail::RegType::MultiSz: return value.m_text.substr(0, value.m_text.find(L'\0'));
    default: return value.m_text;
    }
}

}  // namespace Win32
