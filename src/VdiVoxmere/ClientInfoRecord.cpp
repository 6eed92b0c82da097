#include "VdiVoxmere/ClientInfoRecord.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "AppUtils/AppBuildInfo.h"
#include "AppUtils/JoinVersion.h"
#include "Platform/WinImpl/Win32/Hardware.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace VdiVoxmere {

std::wstring OsDescription(const Platform::OsVersionReader& os)
{
    return L"Name: " + os.m_shortName + L"\nNameFull: " + os.m_osName + L"\nVersion: " + AppUtils::JoinVersion(os) +
           L"." + std::to_wstring(os.m_build);
}

std::wstring CpuArchText(std::int32_t code)
{
    switch (code) {
    case Platform::kCpuAmd64: return L"AMD64";
    case Platform::kCpuArm: return L"ARM";
    case Platform::kCpuArm64: return L"ARM64";
    case Platform::kCpuIa64: return L"IA64";
    case Platform::kCpuX86: return L"i386";
    default: return L"Unknown(" + std::to_wstring(code) + L")";
    }
}

ClientInfoRecord ClientInfoRecord::Collect()
{
    const AppUtils::AppBuildInfo build;
    const Platform::OsVersionReader os = Platform::GetOsVersion();
    static const std::wstring osText = OsDescription(os);
    ClientInfoRecord record;
    record.m_appVer = Utils::LocaleStringToUnicode(build.GetVersion());
    record.m_osType = os.m_osType;
    record.m_os = osText;
    record.m_cpuArch = CpuArchText(os.m_cpuArch);
    // Of the hardware report only the processor and memory texts leave the process.
    Platform::HardwareReport hardware = Platform::GetHardwareReport();
    record.m_processor = std::move(hardware.m_processor);
    record.m_memory = std::move(hardware.m_memory);
    record.m_build = Utils::LocaleStringToUnicode(build.GetFullInfo(false));
    return record;
}

std::wstring JsonQuote(const std::wstring& text)
{
    std::wstring res = L"\"";
    for (wchar_t c : text) {
        switch (c) {
        case L'"': res += L"\\\""; break;
        case L'\\': res += L"\\\\"; break;
        case L'\b': res += L"\\b"; break;
        case L'\f': res += L"\\f"; break;
        case L'\n': res += L"\\n"; break;
        case L'\r': res += L"\\r"; break;
        case L'\t': res += L"\\t"; break;
        default:
            if (static_cast<std::uint32_t>(c) < 0x20 || c == 0x7F) {
                wchar_t buffer[8];
                std::swprintf(buffer, 8, L"\\u%04X", static_cast<unsigned>(c));
                res += buffer;
            } else {
                res += c;
            }
        }
    }
    return res + L"\"";
}

std::wstring ClientInfoRecord::ToJson() const
{
    const std::vector<std::pair<const wchar_t*, std::wstring>> members = {
        {L"version", std::to_wstring(m_version)}, {L"appVer", JsonQuote(m_appVer)},
        {L"osType", std::to_wstring(m_osType)},   {L"os", JsonQuote(m_os)},
        {L"cpuArch", JsonQuote(m_cpuArch)},       {L"processor", JsonQuote(m_processor)},
        {L"memory", JsonQuote(m_memory)},         {L"build", JsonQuote(m_build)}};
    std::wstring res = L"{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        res += L"    \"" + std::wstring(members[i].first) + L"\" : " + members[i].second;
        res += i + 1 < members.size() ? L",\n" : L"\n";
    }
    return res + L"}";
}

}  // namespace VdiVoxmere
