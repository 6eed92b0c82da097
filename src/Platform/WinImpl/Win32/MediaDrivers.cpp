#include "Platform/WinImpl/Win32/MediaDrivers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Win32 {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000;
// Seconds from 1 January 1601 to 1 January 1970.
constexpr std::uint64_t kEpochDifference = 11644473600;

std::string ReadLine(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

// Up to four leading dot-separated numbers ("5.10.0-18-amd64" gives 5.10.0.0), each part cut to
// 16 bits.
std::uint64_t ParseVersion(const std::string& text)
{
    std::uint64_t version = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        std::uint64_t number = 0;
        const std::size_t start = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
            number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(text[pos++] - '0'), 0xFFFF);
        if (pos == start)
            return part == 0 ? 0 : version << (16 * (4 - part));
        version = (version << 16) | number;
        if (pos >= text.size() || text[pos] != '.')
            return version << (16 * (3 - part));
        ++pos;
    }
    return version;
}

// A module's name as the kernel gives it: the file name up to ".ko", dashes as underscores.
std::string ModuleNameOf(const std::string& file)
{
    std::string name = std::filesystem::path(file).filename().string();
    name = name.substr(0, name.find(".ko"));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

class LiveSetupApiProvider final : public ISetupApiProvider {
public:
    explicit LiveSetupApiProvider(std::filesystem::path root) : m_root(std::move(root)) {}

    std::optional<std::vector<MediaDevice>> Devices() override
    {
        std::vector<std::pair<int, std::filesystem::path>> cards;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(m_root / "sys/class/sound", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 4 && Utils::StartsWith(name, "card") &&
                std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                cards.emplace_back(std::atoi(name.c_str() + 4), entry.path());
        }
        std::sort(cards.begin(), cards.end());
        const std::string release = ReadLine(m_root / "proc/sys/kernel/osrelease");
        const std::map<std::string, std::string> moduleFiles = ModuleFiles(release);
        std::vector<MediaDevice> devices;
        for (const auto& card : cards) {
            MediaDevice device;
            device.m_classGuid = kMediaClassGuid;
            device.m_drivers.emplace();
            const std::filesystem::path sysDevice = card.second / "device";
            std::error_code noDriver;
            const std::filesystem::path driver = std::filesystem::read_symlink(sysDevice / "driver", noDriver);
            if (!noDriver)
                device.m_drivers->push_back(Driver(sysDevice, driver.filename().string(), release, moduleFiles));
            devices.push_back(std::move(device));
        }
        return devices;
    }

private:
    // Module name to its file, from the kernel's module dependency list.
    std::map<std::string, std::string> ModuleFiles(const std::string& release) const
    {
        std::map<std::string, std::string> files;
        if (release.empty())
            return files;
        const std::string folder = "/lib/modules/" + release + "/";
        std::ifstream dep(m_root / ("lib/modules/" + release + "/modules.dep"));
        for (std::string line; std::getline(dep, line);) {
            const std::string file = line.substr(0, line.find(':'));
            if (!file.empty())
                files.emplace(ModuleNameOf(file), file[0] == '/' ? file : folder + file);
        }
        return files;
    }

    MediaDriverInfo Driver(const std::filesystem::path& sysDevice, const std::string& driverName,
                           const std::string& release, const std::map<std::string, std::string>& moduleFiles) const
    {
        // A driver built into the kernel has no module link; its name stands for the module.
        std::error_code builtIn;
        const std::filesystem::path moduleLink = std::filesystem::read_symlink(sysDevice / "driver" / "module", builtIn);
        const std::string module = builtIn ? driverName : moduleLink.filename().string();
        const std::string moduleVersion = ReadLine(m_root / "sys/module" / module / "version");

        MediaDriverInfo info;
        info.m_description = Utils::Utf8ToUnicode(module);
        info.m_version = ParseVersion(moduleVersion.empty() ? release : moduleVersion);
        info.m_mfgName = L"Linux";
        info.m_providerName = L"Linux";
        const auto file = moduleFiles.find(module);
        if (file == moduleFiles.end())
            return info;  // no module file: neither its date nor a detail
        struct stat st {};
        if (::stat((m_root / file->second.substr(1)).c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0)
            info.m_date = (static_cast<std::uint64_t>(st.st_mtim.tv_sec) + kEpochDifference) * kTicksPerSecond +
                          static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
        MediaDriverDetail detail;
        detail.m_infFileName = Utils::Utf8ToUnicode(file->second);
        detail.m_sectionName = info.m_description;
        const std::string modalias = ReadLine(sysDevice / "modalias");
        if (!modalias.empty())
            detail.m_hardwareIds = Utils::Utf8ToUnicode(modalias) + L'\0';
        info.m_detail = std::move(detail);
        return info;
    }

    std::filesystem::path m_root;
};

std::mutex g_providerMutex;
std::shared_ptr<ISetupApiProvider> g_provider;

std::shared_ptr<ISetupApiProvider> Provider()
{
    std::lock_guard<std::mutex> lock(g_providerMutex);
    if (!g_provider)
        g_provider = MakeLiveSetupApiProvider("/");
    return g_provider;
}

std::wstring Upper(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); });
    return text;
}

}  // namespace

void SetSetupApiProvider(std::shared_ptr<ISetupApiProvider> provider)
{
    std::lock_guard<std::mutex> lock(g_providerMutex);
    g_provider = std::move(provider);
}

std::shared_ptr<ISetupApiProvider> MakeLiveSetupApiProvider(const std::filesystem::path& root)
{
    return std::make_shared<LiveSetupApiProvider>(root);
}

void OutputDriverInfo(const MediaDriverInfo& driver, std::wostringstream& out)
{
    using namespace std::chrono;
    const year_month_day date(sys_days(year(1601) / January / 1) +
                              days(static_cast<std::int64_t>(driver.m_date / kTicksPerSecond / 86400)));
    const std::uint64_t v = driver.m_version;
    out << L"Description: " << driver.m_description << L"\n"
        << fmt::format(L"Date: {:02}.{:02}.{:04}\n", static_cast<unsigned>(date.day()),
                       static_cast<unsigned>(date.month()), static_cast<int>(date.year()))
        << fmt::format(L"Version: {}.{}.{}.{}\n", v >> 48, (v >> 32) & 0xFFFF, (v >> 16) & 0xFFFF, v & 0xFFFF)
        << L"Name: " << driver.m_mfgName << L"\n"
        << L"Provider: " << driver.m_providerName << L"\n"
        << L"\n";
}

std::wstring GetMediaDriversInformation()
{
    const std::optional<std::vector<MediaDevice>> devices = Provider()->Devices();
    if (!devices)
        return {};
    std::wostringstream out;
    for (const MediaDevice& device : *devices) {
        // A device whose class cannot be read is listed all the same.
        if (device.m_classGuid && Upper(*device.m_classGuid) != kMediaClassGuid)
            continue;
        if (!device.m_drivers)
            continue;
        for (const MediaDriverInfo& driver : *device.m_drivers) {
            if (out.tellp() > 0)
                out << std::wstring(50, L'-') << L"\n";
            OutputDriverInfo(driver, out);
            if (!driver.m_detail)
                continue;
            const MediaDriverDetail& detail = *driver.m_detail;
            out << L"Inf file name: " << detail.m_infFileName << L"\n"
                << L"Section name: " << detail.m_sectionName << L"\n";
            if (!detail.m_hardwareIds.empty() && detail.m_hardwareIds[0] != L'\0')
                out << L"Hardware ID: " << detail.m_hardwareIds.substr(0, detail.m_hardwareIds.find(L'\0')) << L"\n";
        }
    }
    return out.str();
}

}  // namespace Win32
