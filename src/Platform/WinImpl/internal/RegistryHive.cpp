#include "Platform/WinImpl/internal/RegistryHive.h"

#include <cstdlib>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Win32::detail {

namespace {

struct RootAlias {
    const wchar_t* shortName;
    const wchar_t* longName;
};

constexpr RootAlias kRoots[] = {
    {L"HKCR", L"HKEY_CLASSES_ROOT"}, {L"HKCU", L"HKEY_CURRENT_USER"}, {L"HKLM", L"HKEY_LOCAL_MACHINE"},
    {L"HKU", L"HKEY_USERS"},         {L"HKCC", L"HKEY_CURRENT_CONFIG"},
};

std::wstring Upper(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return s;
}

std::wstring Trim(const std::wstring& s)
{
    const auto first = s.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos)
        return {};
    const auto last = s.find_last_not_of(L" \t\r\n");
    return s.substr(first, last - first + 1);
}

bool ParseNumber(const std::wstring& text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    try {
        std::size_t used = 0;
        value = std::stoull(text, &used, 0);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool ParseValue(const std::wstring& data, RegValue& value)
{
    struct TypeName {
        const wchar_t* prefix;
        RegType type;
    };
    static constexpr TypeName kTypes[] = {
        {L"REG_SZ:", RegType::Sz},       {L"REG_EXPAND_SZ:", RegType::ExpandSz}, {L"REG_DWORD:", RegType::Dword},
        {L"REG_QWORD:", RegType::Qword}, {L"REG_MULTI_SZ:", RegType::MultiSz},
    };
    value = RegValue{};
    std::wstring body = data;
    for (const TypeName& t : kTypes) {
        const std::wstring prefix = t.prefix;
        if (Utils::StartsWith(data, prefix)) {
            value.m_type = t.type;
            body = data.substr(prefix.size());
            break;
        }
    }
    switch (value.m_type) {
    case RegType::Dword:
        return ParseNumber(body, value.m_number) && value.m_number <= 0xFFFFFFFFull;
    case RegType::Qword:
        return ParseNumber(body, value.m_number);
    case RegType::MultiSz: {
        // Strings are separated by "\0" written out in the file.
        std::wstring joined;
        std::size_t start = 0;
        for (std::size_t pos; (pos = body.find(L"\\0", start)) != std::wstring::npos; start = pos + 2)
            joined += body.substr(start, pos - start) + L'\0';
        joined += body.substr(start);
        value.m_text = joined;
        return true;
    }
    default:
        value.m_text = body;
        return true;
    }
}

}  // namespace

std::wstring NormalizeKeyPath(const std::wstring& path)
{
    std::wstring p = Upper(path);
    for (wchar_t& c : p) {
        if (c == L'/')
            c = L'\\';
    }
    while (!p.empty() && p.back() == L'\\')
        p.pop_back();
    const auto slash = p.find(L'\\');
    const std::wstring root = p.substr(0, slash);
    for (const RootAlias& alias : kRoots) {
        if (root == alias.shortName)
            return alias.longName + (slash == std::wstring::npos ? std::wstring() : p.substr(slash));
    }
    return p;
}

std::wstring NormalizeValueName(const std::wstring& name)
{
    return Upper(name);
}

std::map<std::wstring, RegValues> ParseHive(const std::wstring& text)
{
    std::map<std::wstring, RegValues> hive;
    std::wistringstream in(text);
    std::wstring line;
    RegValues* current = nullptr;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == L';' || line[0] == L'#')
            continue;
        if (line.front() == L'[' && line.back() == L']') {
            current = &hive[NormalizeKeyPath(line.substr(1, line.size() - 2))];
            continue;
        }
        const auto eq = line.find(L'=');
        if (current == nullptr || eq == std::wstring::npos)
            continue;
        RegValue value;
        if (ParseValue(line.substr(eq + 1), value))
            (*current)[NormalizeValueName(Trim(line.substr(0, eq)))] = value;
    }
    return hive;
}

std::optional<RegValues> OpenHiveKey(const std::wstring& normalizedPath)
{
    const char* file = std::getenv("VX_REGISTRY_FILE");
    if (file == nullptr || file[0] == '\0')
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto hive = ParseHive(Utils::Utf8ToUnicode(bytes));
    const auto found = hive.find(normalizedPath);
    if (found != hive.end())
        return found->second;
    // A key that only has sub-keys exists too.
    const std::wstring prefix = normalizedPath + L"\\";
    for (const auto& [path, values] : hive) {
        if (Utils::StartsWith(path, prefix))
            return RegValues{};
    }
    return std::nullopt;
}

}  // namespace Win32::detail
