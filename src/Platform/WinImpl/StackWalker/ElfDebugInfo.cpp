#include "Platform/WinImpl/StackWalker/ElfDebugInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace Platform {

namespace {

struct Section {
    std::string m_name;
    Elf64_Shdr m_header;
};

bool ReadAt(int fd, void* buffer, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(buffer) + done, size - done, offset + static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Section headers with their names; empty for anything but a readable 64-bit ELF file.
std::vector<Section> ReadSections(int fd)
{
    Elf64_Ehdr header{};
    if (!ReadAt(fd, &header, sizeof(header), 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shnum > 4096 || header.e_shstrndx >= header.e_shnum)
        return {};
    std::vector<Elf64_Shdr> headers(header.e_shnum);
    if (!ReadAt(fd, headers.data(), headers.size() * sizeof(Elf64_Shdr), static_cast<off_t>(header.e_shoff)))
        return {};
    const Elf64_Shdr& names = headers[header.e_shstrndx];
    if (names.sh_size == 0 || names.sh_size > (1u << 20))
        return {};
    std::vector<char> table(names.sh_size + 1, '\0');
    if (!ReadAt(fd, table.data(), names.sh_size, static_cast<off_t>(names.sh_offset)))
        return {};
    std::vector<Section> sections;
    for (const Elf64_Shdr& h : headers) {
        if (h.sh_name < names.sh_size)
            sections.push_back({std::string(table.data() + h.sh_name), h});
    }
    return sections;
}

std::vector<char> SectionData(int fd, const Section& s, std::size_t limit)
{
    if (s.m_header.sh_type == SHT_NOBITS || s.m_header.sh_size == 0 || s.m_header.sh_size > limit)
        return {};
    std::vector<char> data(s.m_header.sh_size);
    if (!ReadAt(fd, data.data(), data.size(), static_cast<off_t>(s.m_header.sh_offset)))
        return {};
    return data;
}

std::optional<std::string> ByBuildId(const std::vector<char>& note)
{
    if (note.size() < sizeof(Elf64_Nhdr))
        return std::nullopt;
    Elf64_Nhdr nh{};
    std::memcpy(&nh, note.data(), sizeof(nh));
    const std::size_t nameSize = (nh.n_namesz + 3) & ~3u;
    const std::size_t start = sizeof(nh) + nameSize;
    if (nh.n_type != NT_GNU_BUILD_ID || nh.n_descsz < 2 || start + nh.n_descsz > note.size())
        return std::nullopt;
    std::string hex;
    char byte[3];
    for (std::size_t i = 0; i < nh.n_descsz; ++i) {
        std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned char>(note[start + i]));
        hex += byte;
        if (i == 0)
            hex += '/';
    }
    const std::string path = "/usr/lib/debug/.build-id/" + hex + ".debug";
    return Exists(path) ? std::optional<std::string>(path) : std::nullopt;
}

std::optional<std::string> ByDebugLink(const std::vector<char>& link, const std::string& imagePath)
{
    const std::string name(link.data(), strnlen(link.data(), link.size()));
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    const auto slash = imagePath.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : imagePath.substr(0, slash);
    for (const std::string& candidate : {dir + "/" + name, dir + "/.debug/" + name, "/usr/lib/debug" + dir + "/" + name}) {
        if (candidate != imagePath && Exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FindDebugInfo(const std::string& imagePath)
{
    const int fd = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> result;
    const std::vector<Section> sections = ReadSections(fd);
    for (const Section& s : sections) {
        if (s.m_name == ".debug_info" && s.m_header.sh_type != SHT_NOBITS && s.m_header.sh_size > 0) {
            result = imagePath;
            break;
        }
    }
    for (const Section& s : sections) {
        if (result)
            break;
        if (s.m_name == ".note.gnu.build-id")
            result = ByBuildId(SectionData(fd, s, 4096));
    }
    for (const Section& s : sections) {
        if (result)
            break;
        if (s.m_name == ".gnu_debuglink")
            result = ByDebugLink(SectionData(fd, s, 4096), imagePath);
    }
    ::close(fd);
    return result;
}

}  // namespace Platform
