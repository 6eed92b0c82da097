#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Platform {

// Which operating system a version record describes.
enum OsType : std::int32_t {
    kOsWindows = 0,
    kOsMac = 1,
    kOsLinux = 2,
};

enum CpuArch : std::int32_t {
    kCpuUnknown = 0,
    kCpuAmd64 = 1,
    kCpuArm = 2,
    kCpuArm64 = 3,
    kCpuIa64 = 4,
    kCpuX86 = 5,
};

// The operating system's version record, read once per process (GetOsVersion). Copyable.
// The reader of this platform stores kOsLinux, the kernel's release numbers ("6.1.0" gives 6, 1, 0),
// the distribution's display name ("Debian GNU/Linux 12 (bookworm)"), the short code "Lnx" and the
// distribution's version as m_releaseId.
class OsVersionReader {
public:
    // The result of the registry step.
    struct Ver {
        std::uint32_t m_major = 0;
        std::uint32_t m_minor = 0;
        std::uint32_t m_build = 0;
        std::wstring m_ubr;
        std::wstring m_releaseId;
    };

    struct EmptyTag {};

    // Reads everything about the running system.
    OsVersionReader();
    // All numbers 0, all texts empty, OS type Windows: the start of a record composed elsewhere.
    explicit OsVersionReader(EmptyTag) {}

    // The machine's own version numbers, then "CurrentBuildNumber", "UBR" and "ReleaseId" from
    // HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion" when that key exists. A build number
    // that is not a number raises BadLexicalCast.
    static std::optional<Ver> ReadRegistryVersion();

    std::int32_t m_osType = kOsWindows;
    std::int32_t m_cpuArch = kCpuUnknown;
    std::uint32_t m_major = 0;
    std::uint32_t m_minor = 0;
    std::uint32_t m_build = 0;
    std::uint32_t m_platformId = 0;
    bool m_is64 = false;          // a 32-bit program on a 64-bit system
    std::wstring m_osName;        // display name, " (64 bits)" appended when m_is64
    std::wstring m_shortName;     // short code, "64"/"-64" appended when m_is64
    std::wstring m_ubr;
    std::wstring m_releaseId;
};

// A copy of the process-wide record, built by the first call (other threads wait). When building
// throws, nothing is kept and the next call tries again. Any thread.
OsVersionReader GetOsVersion();

// The processor architecture from HKLM "System\CurrentControlSet\Control\Session Manager\Environment"
// "PROCESSOR_ARCHITECTURE" ("amd64" 1, "ia64" 4, "x86" 5, "arm64" 3, "arm" 2, after lower-casing);
// 0 when the key is missing or the text unknown.
CpuArch ReadCpuArch();

// The architecture named by a machine type as uname reports it ("x86_64" gives kCpuAmd64).
CpuArch CpuArchFromMachine(const std::string& machine);

// True for a 32-bit program running on a 64-bit system.
bool IsWow64();

namespace detail {

// Replaces the record GetOsVersion returns, so tests can take every OS-type and version branch;
// nullopt goes back to the real record.
void SetOsVersionForTest(std::optional<OsVersionReader> record);

}  // namespace detail

}  // namespace Platform
