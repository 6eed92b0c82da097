#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/WinImpl/Win32/RaiiMalloc.h"

namespace Win32 {

// The well-known identities a token's user can be: 0 "None", 1 "LocalSystem" (the system
// account; root here). A value outside the table is a failed assertion.
class SpecialSid {
public:
    enum Value : std::int32_t { None = 0, LocalSystem = 1 };

    SpecialSid() = default;
    explicit SpecialSid(Value value) : m_value(value) {}

    std::int32_t CastToInt() const { return m_value; }
    std::string ToString() const;
    friend bool operator==(const SpecialSid& a, const SpecialSid& b) { return a.m_value == b.m_value; }

private:
    Value m_value = None;
};

// The identity a token names.
struct TokenUserInfo {
    std::wstring m_logonSession;  // "{:x}-{:x}": authentication id, high part then low part
    std::wstring m_userName;      // without a domain
    std::wstring m_sid;
    SpecialSid m_specialSid;
};

// The token classes the layer answers, numbered as the system numbers them.
enum TokenInformationClass : std::uint32_t { kTokenUser = 1, kTokenGroupsAndPrivileges = 13 };

// What a token holds for those classes: the user's ids and the logon session (its audit session,
// else its session id), as the information blocks carry them.
struct TokenUserRecord {
    uid_t m_uid;
};
struct TokenGroupsRecord {
    std::uint32_t m_authenticationIdLow;
    std::int32_t m_authenticationIdHigh;
};

// The access token of a process (here: the identity of a process of this system, read from
// /proc/<pid>/status and the audit session). Not copyable.
class ProcessToken {
public:
    // pid 0: the calling process. Raises "Win LastError for 'OpenProcessToken': ..." when the
    // process cannot be read.
    ProcessToken(pid_t process, std::uint32_t desiredAccess);
    ~ProcessToken();
    ProcessToken(const ProcessToken&) = delete;
    ProcessToken& operator=(const ProcessToken&) = delete;

    // The information block of a class (a TokenUserRecord or TokenGroupsRecord).
    std::unique_ptr<RaiiMalloc> GetInformation(TokenInformationClass infoClass) const;
    // "S-1-5-18" for the system account, else "S-1-22-1-" + the user id.
    static std::wstring GetSid(const TokenUserRecord& user);
    TokenUserInfo GetUserInfo() const;

private:
    uid_t m_uid = 0;
    std::uint32_t m_session = 0;
};

}  // namespace Win32
