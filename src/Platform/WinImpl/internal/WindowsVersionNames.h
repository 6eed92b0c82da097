#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "Platform/WinImpl/OsVersion.h"

namespace Platform::detail {

// What the Windows system answers about itself; the naming rules below turn it into a record.
struct WinVersionFacts {
    std::uint32_t m_major = 0;
    std::uint32_t m_minor = 0;
    std::uint32_t m_build = 0;
    std::uint32_t m_platformId = 0;
    std::uint8_t m_productType = 0;   // 1 = workstation
    bool m_serverR2 = false;          // the SM_SERVERR2 metric
    bool m_atLeast63 = false;         // the system is at least 6.3
    bool m_is64 = false;
    std::int32_t m_cpuArch = kCpuUnknown;
    std::function<std::optional<OsVersionReader::Ver>()> m_registryVersion;
};

// The record a Windows system gives: names by (major, minor, product type), the 6.2 workstation
// path through the registry step ("Windows 8", "Windows 8.1", "Windows 10"), WOW64 suffixes.
OsVersionReader ComposeWindowsVersion(const WinVersionFacts& facts);

// Appends " (64 bits)" and "64" (short codes of four characters or more) or "-64" when is64.
void ApplyWow64Suffix(OsVersionReader& record, bool is64);

}  // namespace Platform::detail
