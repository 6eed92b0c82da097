#include "Platform/WinImpl/Win32/SystemInfo.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "Utils/TextEncodings.h"

namespace Platform {

namespace {

// The domain-qualified form has no source on a machine outside a domain.
bool GetDnsDomainUserName(std::wstring&)
{
    return false;
}

bool GetPlainUserName(std::wstring& name)
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr || found->pw_name[0] == '\0')
        return false;
    name = Utils::LocaleStringToUnicode(found->pw_name);
    return true;
}

}  // namespace

std::wstring GetComputerName()
{
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0)
        return {};
    return Utils::LocaleStringToUnicode(buffer);
}

std::wstring GetUserName(bool plainNameOnly)
{
    std::wstring name;
    if (!plainNameOnly && GetDnsDomainUserName(name))
        return name;
    if (GetPlainUserName(name))
        return name;
    return L"NYUser";
}

}  // namespace Platform
