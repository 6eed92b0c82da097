#include "Platform/WinImpl/Win32/Hardware.h"

#include <cpuid.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/Throw.h"
#include "Platform/WinImpl/Win32/MediaDrivers.h"
#include "Platform/WinImpl/Win32/SafeCOM.h"
#include "Platform/WinImpl/Win32/Screens.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace Win32 {

namespace {

[[noreturn]] void Fail(long hr, const ESS::CppLocation& location)
{
    ESS::DoThrow(HardwareComException(L"HardwareComException", location, hr));
}

std::wstring Wide(const std::string& s)
{
    return Utils::Utf8ToUnicode(s);
}

std::string Trim(const std::string& s)
{
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    const std::size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string ReadLine(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return Trim(line);
}

Variant U32(std::uint32_t value)
{
    Variant v;
    v.m_vt = kVtUi4;
    v.m_ui4 = value;
    return v;
}

Variant U16(std::uint16_t value)
{
    Variant v;
    v.m_vt = kVtUi2;
    v.m_ui2 = value;
    return v;
}

// The system's own sources: the processor information file, the sound cards and the display
// devices of the device tree.
std::mutex g_noticeMutex;
std::function<void(const std::wstring&)> g_noticeSink;

void Notice(const std::wstring& text)
{
    std::function<void(const std::wstring&)> sink;
    {
        std::lock_guard<std::mutex> lock(g_noticeMutex);
        sink = g_noticeSink;
    }
    if (sink)
        sink(text);
}

class LiveWmiProvider : public IWmiProvider {
public:
    explicit LiveWmiProvider(std::filesystem::path root) : m_root(std::move(root)) {}

    std::vector<WmiObject> Query(const std::wstring& className) override
    {
        if (className == L"Win32_Processor")
            return Processors();
        if (className == L"Win32_VideoController")
            return VideoControllers();
        if (className == L"Win32_SoundDevice")
            return SoundDevices();
        Fail(static_cast<long>(static_cast<std::int32_t>(0x80041010)), ESS_HERE);  // invalid class
    }

    WmiObject GetObject(const std::wstring& path) override
    {
        const std::size_t dot = path.find(L'.');
        const std::size_t open = path.find(L"=\"");
        if (dot == std::wstring::npos || open == std::wstring::npos || path.size() < open + 3 || path.back() != L'"')
            Fail(static_cast<long>(static_cast<std::int32_t>(0x8004103A)), ESS_HERE);  // invalid object path
        std::wstring id;
        const std::wstring escaped = path.substr(open + 2, path.size() - open - 3);
        for (std::size_t i = 0; i < escaped.size(); ++i) {
            id += escaped[i];
            if (escaped[i] == L'\\' && i + 1 < escaped.size() && escaped[i + 1] == L'\\')
                ++i;
        }
        for (const WmiObject& object : Query(path.substr(0, dot))) {
            for (const auto& [name, value] : object) {
                const Variant v = value.Get();
                if (name == L"DeviceID" && v.m_vt == kVtBstr && id == v.m_bstr)
                    return object;
            }
        }
        Fail(static_cast<long>(static_cast<std::int32_t>(0x80041002)), ESS_HERE);  // not found
    }

private:
    std::vector<WmiObject> Processors() const
    {
        std::ifstream file(m_root / "proc/cpuinfo");
        if (!file)
            Fail(kWbemEFailed, ESS_HERE);
        // One object per physical package, from its first logical processor's lines.
        std::map<int, std::map<std::string, std::string>> packages;
        std::map<std::string, std::string> current;
        std::string line;
        auto flush = [&] {
            if (current.empty())
                return;
            const int id = current.count("physical id") != 0 ? std::atoi(current["physical id"].c_str()) : 0;
            packages.emplace(id, current);
            current.clear();
        };
        while (std::getline(file, line)) {
            if (Trim(line).empty()) {
                flush();
                continue;
            }
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos)
                current[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
        }
        flush();
        std::vector<WmiObject> objects;
        for (auto& [id, info] : packages) {
            const std::string arch =
                fmt::format("x86_64 Family {} Model {} Stepping {}", info["cpu family"], info["model"], info["stepping"]);
            const auto mhz = static_cast<std::uint32_t>(std::lround(std::atof(info["cpu MHz"].c_str())));
            std::uint32_t maxMhz = mhz;
            const std::string maxKhz = ReadLine(
                m_root / fmt::format("sys/devices/system/cpu/cpu{}/cpufreq/cpuinfo_max_freq", info["processor"]));
            if (!maxKhz.empty())
                maxMhz = static_cast<std::uint32_t>(std::atoll(maxKhz.c_str()) / 1000);
            unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
            __get_cpuid(1, &eax, &ebx, &ecx, &edx);
            WmiObject o;
            o.emplace_back(L"Caption", WmiValue(Wide(arch)));
            o.emplace_back(L"CurrentClockSpeed", WmiValue(U32(mhz)));
            o.emplace_back(L"Description", WmiValue(Wide(arch)));
            o.emplace_back(L"DeviceID", WmiValue(fmt::format(L"CPU{}", id)));
            o.emplace_back(L"Family", WmiValue(U16(static_cast<std::uint16_t>(std::atoi(info["cpu family"].c_str())))));
            o.emplace_back(L"Manufacturer", WmiValue(Wide(info["vendor_id"])));
            o.emplace_back(L"MaxClockSpeed", WmiValue(U32(maxMhz)));
            o.emplace_back(L"Name", WmiValue(Wide(info["model name"])));
            o.emplace_back(L"NumberOfCores",
                           WmiValue(U32(static_cast<std::uint32_t>(std::atoi(info["cpu cores"].c_str())))));
            o.emplace_back(L"ProcessorId", WmiValue(fmt::format(L"{:08X}{:08X}", edx, eax)));
            o.emplace_back(L"ProcessorType", WmiValue(U16(3)));
            o.emplace_back(L"SerialNumber", WmiValue());
            objects.push_back(std::move(o));
        }
        return objects;
    }

    std::vector<WmiObject> VideoControllers() const
    {
        std::vector<WmiObject> objects;
        std::error_code ec;
        std::vector<std::filesystem::path> cards;
        for (const auto& entry : std::filesystem::directory_iterator(m_root / "sys/class/drm", ec)) {
            const std::string name = entry.path().filename().string();
            if (Utils::StartsWith(name, "card") && name.size() > 4 &&
                std::all_of(name.begin() + 4, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                cards.push_back(entry.path());
        }
        std::sort(cards.begin(), cards.end());
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const std::filesystem::path device = cards[i] / "device";
            const std::string vendor = ReadLine(device / "vendor");
            const std::string product = ReadLine(device / "device");
            if (vendor.size() != 6 || product.size() != 6)
                continue;  // not a PCI device
            std::string driver;
            std::ifstream uevent(device / "uevent");
            for (std::string line; std::getline(uevent, line);)
                if (Utils::StartsWith(line, "DRIVER="))
                    driver = line.substr(7);
            const std::wstring name = Wide(fmt::format("PCI display controller {}:{}", vendor.substr(2), product.substr(2)));
            WmiObject o;
            o.emplace_back(L"Caption", WmiValue(name));
            o.emplace_back(L"Description", WmiValue(name));
            o.emplace_back(L"DeviceID", WmiValue(fmt::format(L"VideoController{}", i + 1)));
            o.emplace_back(L"InstalledDisplayDrivers", WmiValue(Wide(driver)));
            o.emplace_back(L"Name", WmiValue(name));
            std::string pnp = fmt::format("PCI\\VEN_{}&DEV_{}", vendor.substr(2), product.substr(2));
            std::transform(pnp.begin(), pnp.end(), pnp.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
            o.emplace_back(L"PNPDeviceID", WmiValue(Wide(pnp)));
            objects.push_back(std::move(o));
        }
        return objects;
    }

    std::vector<WmiObject> SoundDevices()
    {
        const std::filesystem::path cards = m_root / "proc/asound/cards";
        std::error_code ec;
        if (!std::filesystem::exists(cards, ec) && !ec) {
            // A kernel without sound card drivers: nothing to describe, and no fault.
            if (!m_toldNoCards.exchange(true))
                Notice(L"No sound cards: '/proc/asound/cards' is missing");
            return {};
        }
        std::ifstream file(cards);
        if (!file)
            Fail(kWbemEFailed, ESS_HERE);
        std::vector<WmiObject> objects;
        std::string line;
        while (std::getline(file, line)) {
            // " 0 [PCH            ]: HDA-Intel - HDA Intel PCH", then the long name on the next line.
            const std::size_t open = line.find('[');
            const std::size_t dash = line.find(" - ");
            if (open == std::string::npos || dash == std::string::npos)
                continue;
            const int index = std::atoi(line.substr(0, open).c_str());
            const std::string shortName = Trim(line.substr(dash + 3));
            std::string longName;
            std::getline(file, longName);
            longName = Trim(longName);
            const std::filesystem::path link = m_root / fmt::format("sys/class/sound/card{}/device", index);
            std::error_code ec;
            const std::filesystem::path device = std::filesystem::canonical(link, ec);
            WmiObject o;
            o.emplace_back(L"Caption", WmiValue(Wide(longName)));
            o.emplace_back(L"Description", WmiValue(Wide(longName)));
            o.emplace_back(L"DeviceID", WmiValue(Wide(ec ? link.string() : device.string())));
            o.emplace_back(L"Manufacturer", WmiValue(Wide(ReadLine(link / "vendor"))));
            o.emplace_back(L"Name", WmiValue(Wide(longName)));
            o.emplace_back(L"ProductName", WmiValue(Wide(shortName)));
            o.emplace_back(L"Status", WmiValue(std::wstring(L"OK")));
            objects.push_back(std::move(o));
        }
        return objects;
    }

    std::filesystem::path m_root;
    std::atomic<bool> m_toldNoCards{false};
};

std::mutex g_providerMutex;
std::shared_ptr<IWmiProvider> g_provider;

std::shared_ptr<IWmiProvider> Provider()
{
    std::lock_guard<std::mutex> lock(g_providerMutex);
    if (!g_provider)
        g_provider = MakeLiveWmiProvider("/");
    return g_provider;
}

const std::vector<std::wstring>& ListedNames(DeviceType type)
{
    static const std::vector<std::wstring> processor{L"Caption", L"CurrentClockSpeed", L"Description", L"DeviceID",
                                                     L"Family", L"Manufacturer", L"MaxClockSpeed", L"NumberOfCores",
                                                     L"Name", L"ProcessorId", L"ProcessorType", L"SerialNumber"};
    static const std::vector<std::wstring> video{L"AdapterCompatibility", L"Caption", L"Description", L"DeviceID",
                                                 L"DriverDate", L"DriverVersion", L"InfFilename", L"InfSection",
                                                 L"InstalledDisplayDrivers", L"Name", L"VideoModeDescription",
                                                 L"VideoProcessor", L"PNPDeviceID"};
    static const std::vector<std::wstring> sound{L"Caption", L"Description", L"DeviceID", L"Manufacturer",
                                                 L"Name", L"ProductName", L"Status"};
    switch (type) {
    case DeviceType::Processor: return processor;
    case DeviceType::VideoController: return video;
    default: return sound;
    }
}

bool SameNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
           });
}

void OutputProperties(std::wostringstream& out, const WmiObject& object, DeviceType type)
{
    const std::vector<std::wstring>& listed = ListedNames(type);
    for (const auto& entry : object) {
        // A named local, not a structured binding: clang 14 (the fuzz build) cannot capture one.
        const std::wstring& name = entry.first;
        const bool wanted =
            std::any_of(listed.begin(), listed.end(), [&](const std::wstring& n) { return SameNoCase(n, name); });
        if (wanted)
            out << name << L": " << VariantToString(entry.second.Get()) << L"\n";
    }
    out << L"\n";
}

std::wstring ErrorText(const HardwareComException& e)
{
    return e.GetDescription() + fmt::format(L" with code: 0x{:x}", static_cast<std::uint32_t>(e.Value()));
}

// A section's text, or the error text of what it raised.
template <class F>
std::wstring Guarded(F section)
{
    try {
        return section();
    } catch (const HardwareComException& e) {
        return ErrorText(e);
    } catch (const ESS::Exception& e) {
        return e.GetDescription();
    } catch (const std::exception& e) {
        return Utils::LocaleStringToUnicode(e.what());
    }
}

}  // namespace

void SetWmiProvider(std::shared_ptr<IWmiProvider> provider)
{
    std::lock_guard<std::mutex> lock(g_providerMutex);
    g_provider = std::move(provider);
}

std::shared_ptr<IWmiProvider> MakeLiveWmiProvider(const std::filesystem::path& root)
{
    return std::make_shared<LiveWmiProvider>(root);
}

void SetHardwareNoticeSink(std::function<void(const std::wstring&)> sink)
{
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    g_noticeSink = std::move(sink);
}

std::wstring GetHardwareInformation(const std::wstring& className, DeviceType type)
{
    const SafeCOM com(true);
    const std::shared_ptr<IWmiProvider> provider = Provider();
    std::wostringstream out;
    bool first = true;
    for (const WmiObject& object : provider->Query(className)) {
        std::wstring id;
        for (const auto& [name, value] : object) {
            if (SameNoCase(name, L"DeviceId"))
                id = VariantToString(value.Get());
        }
        std::wstring escaped;
        for (wchar_t c : id)
            escaped += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
        const WmiObject full = provider->GetObject(className + L".DeviceId=\"" + escaped + L"\"");
        if (!first)
            out << std::wstring(50, L'-') << L"\n";
        first = false;
        OutputProperties(out, full, type);
    }
    return out.str();
}

std::wstring GetProcessorInformation()
{
    try {
        return GetHardwareInformation(L"Win32_Processor", DeviceType::Processor);
    } catch (...) {
        const std::wstring error = Guarded([]() -> std::wstring { throw; });
        const std::wstring brand = Platform::GetCpuBrandString();
        return brand.empty() ? error : brand;
    }
}

std::wstring GetVideoInformation()
{
    return Guarded([] { return GetHardwareInformation(L"Win32_VideoController", DeviceType::VideoController); });
}

std::wstring GetSoundInformation()
{
    return Guarded([] {
        std::wstring text = GetHardwareInformation(L"Win32_SoundDevice", DeviceType::SoundDevice);
        const std::wstring drivers = GetMediaDriversInformation();
        if (!drivers.empty())
            text += L"--------------Media drivers info:--------------\n" + drivers;
        return text;
    });
}

std::wstring MemoryText(unsigned loadPercent, unsigned long long totalBytes, unsigned long long availableBytes)
{
    std::wostringstream out;
    out << L"Memory in use (percent): " << loadPercent << L"\nTotal GB of physical memory: "
        << static_cast<double>(totalBytes) / 1073741824.0 << L"\nFree GB of physical memory: "
        << static_cast<double>(availableBytes) / 1073741824.0;
    return out.str();
}

std::wstring GetMemoryInformation()
{
    std::ifstream file("/proc/meminfo");
    unsigned long long totalKb = 0;
    unsigned long long availableKb = 0;
    for (std::string line; std::getline(file, line);) {
        if (Utils::StartsWith(line, "MemTotal:"))
            totalKb = std::strtoull(line.c_str() + 9, nullptr, 10);
        else if (Utils::StartsWith(line, "MemAvailable:"))
            availableKb = std::strtoull(line.c_str() + 13, nullptr, 10);
    }
    if (totalKb == 0)
        return {};
    const auto load = static_cast<unsigned>((totalKb - std::min(availableKb, totalKb)) * 100 / totalKb);
    return MemoryText(load, totalKb * 1024, availableKb * 1024);
}

}  // namespace Win32

namespace Platform {

std::wstring GetCpuBrandString()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000000u, &eax, &ebx, &ecx, &edx) == 0 || eax < 0x80000004u)
        return {};
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
        unsigned r[4] = {};
        __get_cpuid(0x80000002u + leaf, &r[0], &r[1], &r[2], &r[3]);
        std::memcpy(brand + leaf * 16, r, 16);
    }
    return Utils::Utf8ToUnicode(std::string(brand, ::strnlen(brand, 48)));
}

HardwareReport GetHardwareReport()
{
    HardwareReport report;
    report.m_processor = Win32::GetProcessorInformation();
    report.m_memory = Win32::GetMemoryInformation();
    report.m_video = Win32::GetVideoInformation();
    report.m_sound = Win32::GetSoundInformation();
    report.m_screens = GetScreensReport();
    return report;
}

}  // namespace Platform
