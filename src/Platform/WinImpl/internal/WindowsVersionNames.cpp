#include "Platform/WinImpl/internal/WindowsVersionNames.h"

namespace Platform::detail {

namespace {

constexpr std::uint8_t kWorkstation = 1;

void SetNames(OsVersionReader& record, const wchar_t* name, const wchar_t* shortName)
{
    record.m_osName = name;
    record.m_shortName = shortName;
}

}  // namespace

void ApplyWow64Suffix(OsVersionReader& record, bool is64)
{
    record.m_is64 = is64;
    if (!is64)
        return;
    record.m_osName += L" (64 bits)";
    record.m_shortName += record.m_shortName.size() >= 4 ? L"64" : L"-64";
}

OsVersionReader ComposeWindowsVersion(const WinVersionFacts& facts)
{
    OsVersionReader record{OsVersionReader::EmptyTag{}};
    record.m_osType = kOsWindows;
    record.m_cpuArch = facts.m_cpuArch;
    record.m_major = facts.m_major;
    record.m_minor = facts.m_minor;
    record.m_build = facts.m_build;
    record.m_platformId = facts.m_platformId;
    const bool workstation = facts.m_productType == kWorkstation;
    const std::uint32_t major = facts.m_major;
    const std::uint32_t minor = facts.m_minor;

    if (major == 6 && minor == 2 && workstation) {
        SetNames(record, facts.m_atLeast63 ? L"Windows 8.1" : L"Windows 8", L"W8");
        const std::optional<OsVersionReader::Ver> ver =
            facts.m_registryVersion ? facts.m_registryVersion() : std::nullopt;
        if (ver) {
            record.m_major = ver->m_major;
            record.m_minor = ver->m_minor;
            record.m_build = ver->m_build;
            record.m_ubr = ver->m_ubr;
            record.m_releaseId = ver->m_releaseId;
            if (ver->m_major == 10)
                SetNames(record, L"Windows 10", L"W10");
        }
    } else if (major == 6 && minor == 2) {
        SetNames(record, L"Windows Server 2012", L"S12");
    } else if (major == 6 && minor == 1) {
        if (workstation)
            SetNames(record, L"Windows 7", L"W7");
        else
            SetNames(record, L"Windows Server 2008 R2", L"S8R2");
    } else if (major == 6 && minor == 0) {
        if (workstation)
            SetNames(record, L"Windows Vista", L"Vst");
        else
            SetNames(record, L"Windows Server 2008", L"S8");
    } else if (major == 5 && minor == 2 && facts.m_serverR2) {
        SetNames(record, L"Windows Server 2003 R2", L"S3R2");
    } else if (major == 5 && minor == 1) {
        SetNames(record, L"Windows XP", L"XP");
    } else {
        SetNames(record, L"Unknown version", L"Unk");
    }
    ApplyWow64Suffix(record, facts.m_is64);
    return record;
}

}  // namespace Platform::detail
