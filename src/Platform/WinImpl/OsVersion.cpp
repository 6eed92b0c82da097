#include "Platform/WinImpl/OsVersion.h"

#include <sys/utsname.h>

#include <fstream>
#include <mutex>

#include "Platform/WinImpl/Win32/RegKey.h"
#include "Platform/WinImpl/internal/WindowsVersionNames.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Platform {

namespace {

struct KernelVersion {
    std::uint32_t m_major = 0;
    std::uint32_t m_minor = 0;
    std::uint32_t m_build = 0;
};

// "6.1.0-18-amd64" gives 6, 1, 0; missing or non-numeric parts stay 0.
KernelVersion ParseRelease(const std::string& release)
{
    KernelVersion v;
    std::uint32_t* parts[] = {&v.m_major, &v.m_minor, &v.m_build};
    std::size_t pos = 0;
    for (std::uint32_t* part : parts) {
        std::uint64_t value = 0;
        std::size_t start = pos;
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9' && pos - start < 9)
            value = value * 10 + static_cast<std::uint64_t>(release[pos++] - '0');
        *part = static_cast<std::uint32_t>(value);
        if (pos >= release.size() || release[pos] != '.')
            break;
        ++pos;
    }
    return v;
}

utsname Uname()
{
    utsname name{};
    if (::uname(&name) != 0)
        name = utsname{};
    return name;
}

// A KEY=value line of os-release; quotes around the value are dropped.
std::string OsReleaseField(const std::string& key)
{
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::ifstream in(file);
        if (!in)
            continue;
        std::string line;
        while (std::getline(in, line)) {
            if (!Utils::StartsWith(line, key + "="))
                continue;
            std::string value = line.substr(key.size() + 1);
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
        return {};
    }
    return {};
}

std::mutex g_testRecordMutex;
std::optional<OsVersionReader> g_testRecord;

}  // namespace

OsVersionReader::OsVersionReader()
{
    m_osType = kOsLinux;
    m_cpuArch = ReadCpuArch();
    const utsname name = Uname();
    if (m_cpuArch == kCpuUnknown)
        m_cpuArch = CpuArchFromMachine(name.machine);
    const KernelVersion kernel = ParseRelease(name.release);
    m_major = kernel.m_major;
    m_minor = kernel.m_minor;
    m_build = kernel.m_build;
    m_platformId = 0;
    std::string pretty = OsReleaseField("PRETTY_NAME");
    if (pretty.empty())
        pretty = name.sysname;
    m_osName = Utils::Utf8ToUnicode(pretty);
    m_shortName = L"Lnx";
    m_releaseId = Utils::Utf8ToUnicode(OsReleaseField("VERSION_ID"));
    detail::ApplyWow64Suffix(*this, IsWow64());
}

std::optional<OsVersionReader::Ver> OsVersionReader::ReadRegistryVersion()
{
    // The workstation query of this platform: the machine's own release numbers.
    const KernelVersion kernel = ParseRelease(Uname().release);
    Ver ver;
    ver.m_major = kernel.m_major;
    ver.m_minor = kernel.m_minor;

    Win32::RegKey key;
    if (!key.Open(Win32::HKeyLocalMachine(), L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", true,
                  Win32::RegKey::k64BitView))
        return ver;
    const std::wstring build = key.String(L"CurrentBuildNumber");
    ver.m_build = build.empty() ? 0 : LexicalCastV2<unsigned int>(build);
    ver.m_ubr = key.String(L"UBR");
    ver.m_releaseId = key.String(L"ReleaseId");
    return ver;
}

OsVersionReader GetOsVersion()
{
    {
        std::lock_guard<std::mutex> lock(g_testRecordMutex);
        if (g_testRecord)
            return *g_testRecord;
    }
    static const OsVersionReader record;
    return record;
}

CpuArch ReadCpuArch()
{
    Win32::RegKey key;
    if (!key.Open(Win32::HKeyLocalMachine(), L"System\\CurrentControlSet\\Control\\Session Manager\\Environment",
                  true, Win32::RegKey::k64BitView))
        return kCpuUnknown;
    const std::wstring arch = Utils::WStringLowCase(key.String(L"PROCESSOR_ARCHITECTURE"));
    if (arch == L"amd64")
        return kCpuAmd64;
    if (arch == L"ia64")
        return kCpuIa64;
    if (arch == L"x86")
        return kCpuX86;
    if (arch == L"arm64")
        return kCpuArm64;
    if (arch == L"arm")
        return kCpuArm;
    return kCpuUnknown;
}

CpuArch CpuArchFromMachine(const std::string& machine)
{
    if (machine == "x86_64")
        return kCpuAmd64;
    if (machine == "aarch64" || machine == "arm64")
        return kCpuArm64;
    if (Utils::StartsWith(machine, "arm"))
        return kCpuArm;
    if (machine == "ia64")
        return kCpuIa64;
    if (machine.size() == 4 && machine[0] == 'i' && machine.compare(2, 2, "86") == 0)
        return kCpuX86;
    return kCpuUnknown;
}

bool IsWow64()
{
    if (sizeof(void*) != 4)
        return false;
    const std::string machine = Uname().machine;
    return machine == "x86_64" || machine == "aarch64";
}

namespace detail {

void SetOsVersionForTest(std::optional<OsVersionReader> record)
{
    std::lock_guard<std::mutex> lock(g_testRecordMutex);
    g_testRecord = std::move(record);
}

}  // namespace detail

}  // namespace Platform
