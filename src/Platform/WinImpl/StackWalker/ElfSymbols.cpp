#include "Platform/WinImpl/StackWalker/ElfSymbols.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Platform::detail {

namespace {

constexpr std::size_t kSymbolsPerRead = 4096;  // 96 KiB of symbols at a time
constexpr std::size_t kMaxName = 4096;

struct Module {
    std::string m_path;
    std::uint64_t m_bias = 0;  // load address minus the file's addresses
    std::uint64_t m_low = 0;
    std::uint64_t m_high = 0;
};

std::string ExePath()
{
    char buffer[4097] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

int CollectModule(dl_phdr_info* info, std::size_t, void* data)
{
    auto& list = *static_cast<std::vector<Module>*>(data);
    Module m;
    m.m_low = UINT64_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        m.m_low = std::min<std::uint64_t>(m.m_low, info->dlpi_addr + ph.p_vaddr);
        m.m_high = std::max<std::uint64_t>(m.m_high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (m.m_high <= m.m_low)
        return 0;
    // The program itself comes first, without a name.
    m.m_path = (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') ? info->dlpi_name
                                                                          : (list.empty() ? ExePath() : std::string());
    m.m_bias = info->dlpi_addr;
    list.push_back(std::move(m));
    return 0;
}

class File {
public:
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool IsOpen() const { return m_fd >= 0; }

    bool ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(m_fd, static_cast<char*>(buffer) + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // The zero-ended text at offset, at most kMaxName characters.
    std::string TextAt(std::uint64_t offset) const
    {
        std::string text;
        char chunk[256];
        while (text.size() < kMaxName) {
            const ssize_t n = ::pread(m_fd, chunk, sizeof(chunk), static_cast<off_t>(offset + text.size()));
            if (n <= 0)
                break;
            const void* end = std::memchr(chunk, '\0', static_cast<std::size_t>(n));
            if (end != nullptr) {
                text.append(chunk, static_cast<const char*>(end) - chunk);
                break;
            }
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int m_fd;
};

std::string Demangle(const std::string& name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                 &std::free);
    return status == 0 && plain ? std::string(plain.get()) : name;
}

struct Query {
    std::uint64_t m_address;  // in the file's addresses
    std::size_t m_index;      // into the caller's list
};

// Names the queries (sorted by address) from one image's symbol table, or its dynamic one when
// the full table was stripped.
void NameInImage(const Module& module, const std::vector<Query>& queries, std::vector<std::string>& names)
{
    const File file(module.m_path);
    if (!file.IsOpen())
        return;
    Elf64_Ehdr header{};
    if (!file.ReadAt(&header, sizeof(header), 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        header.e_shnum > 65280)
        return;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.ReadAt(sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff))
        return;
    const Elf64_Shdr* table = nullptr;
    for (const std::uint32_t type : {SHT_SYMTAB, SHT_DYNSYM}) {
        for (const Elf64_Shdr& s : sections) {
            if (s.sh_type == type && s.sh_entsize == sizeof(Elf64_Sym) && s.sh_link < sections.size()) {
                table = &s;
                break;
            }
        }
        if (table != nullptr)
            break;
    }
    if (table == nullptr)
        return;
    const Elf64_Shdr& strings = sections[table->sh_link];

    // One pass over the table: each function symbol takes the queries that fall inside it.
    std::vector<std::uint64_t> found(queries.size(), 0);  // name offsets + 1; 0 = none yet
    std::vector<std::uint64_t> foundSize(queries.size(), 0);
    const std::size_t count = table->sh_size / sizeof(Elf64_Sym);
    std::vector<Elf64_Sym> symbols(std::min(count, kSymbolsPerRead));
    for (std::size_t first = 0; first < count; first += symbols.size()) {
        const std::size_t n = std::min(symbols.size(), count - first);
        if (!file.ReadAt(symbols.data(), n * sizeof(Elf64_Sym), table->sh_offset + first * sizeof(Elf64_Sym)))
            return;
        for (std::size_t i = 0; i < n; ++i) {
            const Elf64_Sym& sym = symbols[i];
            const unsigned type = ELF64_ST_TYPE(sym.st_info);
            if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF || sym.st_size == 0 ||
                sym.st_name >= strings.sh_size)
                continue;
            auto at = std::lower_bound(queries.begin(), queries.end(), sym.st_value,
                                       [](const Query& q, std::uint64_t v) { return q.m_address < v; });
            for (; at != queries.end() && at->m_address - sym.st_value < sym.st_size; ++at) {
                const std::size_t k = static_cast<std::size_t>(at - queries.begin());
                // Of overlapping symbols, the innermost one.
                if (found[k] == 0 || sym.st_size < foundSize[k]) {
                    found[k] = std::uint64_t{sym.st_name} + 1;
                    foundSize[k] = sym.st_size;
                }
            }
        }
    }
    for (std::size_t k = 0; k < queries.size(); ++k) {
        if (found[k] != 0)
            names[queries[k].m_index] = Demangle(file.TextAt(strings.sh_offset + found[k] - 1));
    }
}

}  // namespace

std::vector<std::string> NameReturnAddresses(const std::vector<std::uint64_t>& addresses)
{
    std::vector<std::string> names(addresses.size());
    std::vector<Module> modules;
    ::dl_iterate_phdr(&CollectModule, &modules);
    for (const Module& module : modules) {
        std::vector<Query> queries;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            // A return address may lie just past its function (a call that does not return).
            const std::uint64_t pc = addresses[i] - 1;
            if (addresses[i] != 0 && pc >= module.m_low && pc < module.m_high)
                queries.push_back({pc - module.m_bias, i});
        }
        if (queries.empty() || module.m_path.empty())
            continue;
        std::sort(queries.begin(), queries.end(),
                  [](const Query& a, const Query& b) { return a.m_address < b.m_address; });
        NameInImage(module, queries, names);
    }
    return names;
}

}  // namespace Platform::detail
