#include "Platform/WinImpl/Win32/ProcessToken.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/Assert.h"
#include "Platform/WinImpl/Win32/ApiStrInOut.h"
#include "Platform/WinImpl/Win32/LastError.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Win32 {

namespace {

std::string ProcFile(pid_t process, const char* name)
{
    return process == 0 ? std::string("/proc/self/") + name : "/proc/" + std::to_string(process) + "/" + name;
}

// The account name of uid, written the way the system's look-up writes it.
bool LookupAccount(uid_t uid, ApiStrInOut& name)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        SetLastError(1332);  // no mapping between account names and security ids
        return false;
    }
    const std::wstring text = Utils::LocaleStringToUnicode(found->pw_name);
    const auto length = static_cast<std::uint32_t>(text.size());
    if (length < *name.Length())
        std::wmemcpy(name.Buffer(), text.c_str(), text.size() + 1);
    *name.Length() = length;
    return true;
}

}  // namespace

std::string SpecialSid::ToString() const
{
    return m_value == LocalSystem ? "LocalSystem" : "None";
}

ProcessToken::ProcessToken(pid_t process, std::uint32_t)
{
    std::ifstream status(ProcFile(process, "status"));
    if (!status) {
        SetLastErrorFromErrno(errno != 0 ? errno : ESRCH);
        ThrowLastError(L"OpenProcessToken");
    }
    bool haveUid = false;
    for (std::string line; std::getline(status, line);) {
        if (Utils::StartsWith(line, "Uid:")) {
            unsigned real = 0, effective = 0;
            haveUid = std::sscanf(line.c_str() + 4, "%u %u", &real, &effective) == 2;
            m_uid = effective;
        }
    }
    ESS_ASSERT(haveUid);
    // The logon session: the audit session when the system keeps one, else the session id.
    std::ifstream sessionFile(ProcFile(process, "sessionid"));
    unsigned long long session = 0;
    if (sessionFile >> session && session != 0xFFFFFFFFull)
        m_session = static_cast<std::uint32_t>(session);
    else
        m_session = static_cast<std::uint32_t>(::getsid(process));
}

ProcessToken::~ProcessToken() = default;

std::unique_ptr<RaiiMalloc> ProcessToken::GetInformation(TokenInformationClass infoClass) const
{
    std::size_t size = 0;
    if (infoClass == kTokenUser)
        size = sizeof(TokenUserRecord);
    else if (infoClass == kTokenGroupsAndPrivileges)
        size = sizeof(TokenGroupsRecord);
    if (size == 0) {
        SetLastError(kErrorInvalidParameter);
        ThrowLastError(L"Can't get size for GetTokenInformation()");
    }
    auto block = std::make_unique<RaiiMalloc>(size);
    if (infoClass == kTokenUser) {
        const TokenUserRecord user{m_uid};
        std::memcpy(block->Get(), &user, sizeof(user));
    } else {
        const TokenGroupsRecord groups{m_session, 0};
        std::memcpy(block->Get(), &groups, sizeof(groups));
    }
    return block;
}

std::wstring ProcessToken::GetSid(const TokenUserRecord& user)
{
    return user.m_uid == 0 ? std::wstring(L"S-1-5-18") : L"S-1-22-1-" + std::to_wstring(user.m_uid);
}

TokenUserInfo ProcessToken::GetUserInfo() const
{
    TokenUserInfo info;
    {
        const std::unique_ptr<RaiiMalloc> block = GetInformation(kTokenGroupsAndPrivileges);
        TokenGroupsRecord groups{};
        std::memcpy(&groups, block->Get(), sizeof(groups));
        info.m_logonSession = fmt::format(L"{:x}-{:x}", groups.m_authenticationIdHigh, groups.m_authenticationIdLow);
    }
    const std::unique_ptr<RaiiMalloc> block = GetInformation(kTokenUser);
    TokenUserRecord user{};
    std::memcpy(&user, block->Get(), sizeof(user));
    info.m_sid = GetSid(user);
    if (info.m_sid == L"S-1-5-18")
        info.m_specialSid = SpecialSid(SpecialSid::LocalSystem);
    ApiStrInOut name(1024);
    if (!LookupAccount(user.m_uid, name))
        ThrowLastError(L"LookupAccountSid() is failed");
    info.m_userName = name.GetResult();
    return info;
}

}  // namespace Win32
