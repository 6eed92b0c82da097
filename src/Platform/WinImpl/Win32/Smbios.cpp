#include "Platform/WinImpl/Win32/Smbios.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "ESS/Throw.h"
#include "Platform/WinImpl/Win32/LastError.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/TextEncodings.h"

namespace Win32 {

namespace {

constexpr std::size_t kHeaderSize = 8;

std::mutex g_rootMutex;
std::filesystem::path g_root = "/";

std::filesystem::path FirmwareRoot()
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    return g_root;
}

// The whole file, or nothing with the last error set.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0) {
            SetLastErrorFromErrno(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// The table reader: one reading of the raw data, queried, then gone.
class Smbios {
public:
    using RecType = std::uint8_t;

    Smbios() : m_data(GetRawSmbiosTable())
    {
        if (m_data.empty())
            ESS_THROW_MSG(fmt::format("get size failed, error #{}", GetLastError()));
        if (m_data.size() < kHeaderSize)
            ESS_THROW_MSG("get data failed");
        std::uint32_t length = 0;
        std::memcpy(&length, m_data.data() + 4, sizeof(length));
        // The header's length is not trusted beyond the bytes that are there.
        m_end = kHeaderSize + std::min<std::size_t>(length, m_data.size() - kHeaderSize);
    }

    // The position of the first structure of that type, or none.
    std::optional<std::size_t> Find(RecType type) const
    {
        std::size_t p = kHeaderSize;
        while (p < m_end) {
            if (p + 2 > m_end)
                ESS_THROW_MSG("unexpected end of data");
            const std::uint8_t length = m_data[p + 1];
            if (length < 4)
                ESS_THROW_MSG("invalid structure header");
            if (p + length > m_end)
                ESS_THROW_MSG("unexpected end of data");
            if (m_data[p] == type) {
                if (length < 8)
                    ESS_THROW_MSG("invalid structure");
                return p;
            }
            std::size_t s = p + length;
            for (;;) {
                if (s + 1 >= m_end)
                    ESS_THROW_MSG("unexpected end of data");
                if (m_data[s] == 0 && m_data[s + 1] == 0)
                    break;
                ++s;
            }
            p = s + 2;
        }
        return std::nullopt;
    }

    std::uint8_t At(std::size_t p) const { return m_data[p]; }

    // The strings of the set starting at s.
    std::vector<std::string> SplitStrings(std::size_t s) const
    {
        std::vector<std::string> strings;
        for (;;) {
            if (s >= m_end)
                ESS_THROW_MSG("unexpected end of data");
            if (m_data[s] == 0)
                return strings;
            std::size_t zero = s;
            while (zero < m_end && m_data[zero] != 0)
                ++zero;
            if (zero >= m_end)
                ESS_THROW_MSG("unexpected end of data");
            strings.emplace_back(reinterpret_cast<const char*>(m_data.data() + s), zero - s);
            s = zero + 1;
        }
    }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_end = 0;
};

}  // namespace

std::vector<std::uint8_t> GetRawSmbiosTable()
{
    if (const char* file = std::getenv("VX_SMBIOS_FILE")) {
        std::optional<std::vector<std::uint8_t>> raw = ReadFileBytes(file);
        return raw ? *raw : std::vector<std::uint8_t>();
    }
    const std::filesystem::path tables = FirmwareRoot() / "sys/firmware/dmi/tables";
    const std::optional<std::vector<std::uint8_t>> entry = ReadFileBytes(tables / "smbios_entry_point");
    if (!entry)
        return {};
    const std::optional<std::vector<std::uint8_t>> table = ReadFileBytes(tables / "DMI");
    if (!table)
        return {};
    std::uint8_t major = 0, minor = 0, revision = 0;
    if (entry->size() >= 10 && std::memcmp(entry->data(), "_SM3_", 5) == 0) {
        major = (*entry)[7];
        minor = (*entry)[8];
        revision = (*entry)[9];
    } else if (entry->size() >= 8 && std::memcmp(entry->data(), "_SM_", 4) == 0) {
        major = (*entry)[6];
        minor = (*entry)[7];
    }
    std::vector<std::uint8_t> raw{0, major, minor, revision};
    const auto length = static_cast<std::uint32_t>(table->size());
    raw.resize(kHeaderSize);
    std::memcpy(raw.data() + 4, &length, sizeof(length));
    raw.insert(raw.end(), table->begin(), table->end());
    return raw;
}

void SetFirmwareRoot(const std::filesystem::path& root)
{
    std::lock_guard<std::mutex> lock(g_rootMutex);
    g_root = root.empty() ? std::filesystem::path("/") : root;
}

SystemInfo GetSystemInfoImpl()
{
    const Smbios smbios;
    const std::optional<std::size_t> p = smbios.Find(1);
    if (!p)
        ESS_THROW_MSG("System information not found");
    const std::vector<std::string> strings = smbios.SplitStrings(*p + smbios.At(*p + 1));
    auto text = [&](std::size_t offset) {
        const std::uint8_t number = smbios.At(*p + offset);
        if (number == 0 || number > strings.size())
            ESS_THROW_MSG(fmt::format("invalid string index {} in System information structure", number));
        return strings[number - 1];
    };
    SystemInfo info;
    info.m_manufacturer = text(4);
    info.m_product = text(5);
    info.m_version = text(6);
    info.m_serial = text(7);
    return info;
}

int SmBiosInfoItem(std::ostream& out)
{
    std::string text;
    try {
        const SystemInfo info = GetSystemInfoImpl();
        text = fmt::format("manufacturer '{}'; product '{}'; ver {}; serial {}", info.m_manufacturer, info.m_product,
                           info.m_version, info.m_serial);
    } catch (const std::exception& e) {
        text = Utils::UnicodeToLocaleString(Utils::ExceptionInfo(e).GetDescription());
    }
    out << "SMBIOS info: " << text << std::endl;
    return 0;
}

}  // namespace Win32
