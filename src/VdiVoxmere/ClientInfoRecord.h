#pragma once

#include <cstdint>
#include <string>

#include "Platform/WinImpl/OsVersion.h"

namespace VdiVoxmere {

// What the engine tells the controller about itself and its machine at every connection; the
// fields in the order of the JSON members.
struct ClientInfoRecord {
    std::int32_t m_version = 8;
    std::wstring m_appVer;
    std::int32_t m_osType = 0;
    std::wstring m_os;
    std::wstring m_cpuArch;
    std::wstring m_processor;
    std::wstring m_memory;
    std::wstring m_build;

    // The build, this process's OS record (the OS text made once) and the hardware texts.
    static ClientInfoRecord Collect();
    // The JSON text: "{", a line per member indented by four blanks as "name" : value, members
    // separated by "," at the line end, "}" on the last line.
    std::wstring ToJson() const;
};

// "Name: {}\nNameFull: {}\nVersion: {}.{}" of the short code, display name, major.minor and build.
std::wstring OsDescription(const Platform::OsVersionReader& os);
// 1 "AMD64", 2 "ARM", 3 "ARM64", 4 "IA64", 5 "i386", else "Unknown(<code>)".
std::wstring CpuArchText(std::int32_t code);
// A JSON string literal of text, quoted and escaped.
std::wstring JsonQuote(const std::wstring& text);

}  // namespace VdiVoxmere
