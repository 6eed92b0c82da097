#include "Platform/WinImpl/StackWalker/StackWalker.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "Platform/WinImpl/DebugOutput.h"
#include "Platform/WinImpl/StackWalker/ElfDebugInfo.h"
#include "Platform/WinImpl/StackWalker/Symbolizer.h"
#include "Platform/WinImpl/Win32/DllLoader.h"
#include "Platform/WinImpl/Win32/LastError.h"

namespace Platform {

namespace {

constexpr std::size_t kReportBuffer = 1024;
constexpr std::size_t kMaxText = 1023;
constexpr std::size_t kMaxSearchPath = 4095;
constexpr std::uint32_t kSymOptionsAdded = 0x210;  // line information, no error boxes

std::string Cut(std::string text, std::size_t limit = kMaxText)
{
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

std::string EnvText(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? Cut(value) : std::string();
}

std::string ExePath()
{
    char buffer[4097] = {};
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string FileName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct LoadedModule {
    std::string m_image;
    std::uint64_t m_base = 0;
    std::uint64_t m_size = 0;
};

int CollectModule(dl_phdr_info* info, std::size_t, void* data)
{
    auto& list = *static_cast<std::vector<LoadedModule>*>(data);
    std::uint64_t low = UINT64_MAX;
    std::uint64_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = std::min<std::uint64_t>(low, ph.p_vaddr);
        high = std::max<std::uint64_t>(high, ph.p_vaddr + ph.p_memsz);
    }
    if (high <= low)
        return 0;
    LoadedModule m;
    m.m_image = (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') ? info->dlpi_name
                                                                          : (list.empty() ? ExePath() : std::string());
    m.m_base = info->dlpi_addr + low;
    m.m_size = high - low;
    list.push_back(m);
    return 0;
}

std::vector<LoadedModule> LoadedModules()
{
    std::vector<LoadedModule> list;
    ::dl_iterate_phdr(&CollectModule, &list);
    return list;
}

}  // namespace

// The symbol library's side of the walker: present unless disabled, initialised once.
class StackWalker::DbgHelpBinding {
public:
    explicit DbgHelpBinding(StackWalker& walker) : m_walker(walker) {}

    bool IsLoaded() const { return m_loaded.load(); }

    bool LoadDbgHelp(const std::string& searchPath)
    {
        if (Win32::IsEmulatedLibraryDisabled(L"dbghelp.dll"))
            return false;
        m_loaded = true;
        m_searchPath = searchPath;
        const std::uint32_t symOptions = kSymOptionsAdded;
        std::string user;
        if (const passwd* pw = ::getpwuid(::geteuid()))
            user = Cut(pw->pw_name);
        m_walker.ReportSymbolInit(m_searchPath, symOptions, user);
        return true;
    }

private:
    StackWalker& m_walker;
    std::atomic<bool> m_loaded{false};
    std::string m_searchPath;
};

// The walker reads only this process, so the process id and handle go unused.
StackWalker::StackWalker(std::uint32_t options, const char* symbolPath, std::uint32_t /*processId*/,
                         void* /*processHandle*/)
    : m_binding(std::make_unique<DbgHelpBinding>(*this)), m_options(options)
{
    if (symbolPath != nullptr) {
        m_symbolPath = symbolPath;
        m_options |= kOptSearchPath;
    }
}

StackWalker::~StackWalker() = default;

const char* StackWalker::SymTypeText(std::uint32_t type)
{
    static const char* const kTexts[] = {"-nosymbols-", "COFF",    "CV",  "PDB",     "-exported-",
                                         "-deferred-",  "SYM",     "DIA", "Virtual", "DWARF"};
    return type < std::size(kTexts) ? kTexts[type] : nullptr;
}

std::string StackWalker::StripParameters(const std::string& name)
{
    std::string s = name;
    // Qualifiers after the parameter list.
    for (bool again = true; again;) {
        again = false;
        for (const char* q : {" const", " volatile", " &&", " &", " noexcept"}) {
            const std::size_t n = std::char_traits<char>::length(q);
            if (s.size() > n && s.compare(s.size() - n, n, q) == 0) {
                s.resize(s.size() - n);
                again = true;
            }
        }
    }
    if (s.empty() || s.back() != ')')
        return name;
    int depth = 0;
    std::size_t open = std::string::npos;
    for (std::size_t i = s.size(); i-- > 0;) {
        const char c = s[i];
        if (c == ')' || c == '>' || c == '}')
            ++depth;
        else if (c == '(' || c == '<' || c == '{')
            --depth;
        if (depth == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string::npos || open == 0)
        return name;
    s.resize(open);
    // A function template's name starts with its return type ("void ESS::DoThrow<X>"); blanks of
    // an operator's own name ("operator new", "operator unsigned int") are not that separator.
    std::size_t end = s.size();
    const std::size_t op = s.rfind("operator");
    if (op != std::string::npos && (op == 0 || s[op - 1] == ':' || s[op - 1] == ' '))
        end = op;
    depth = 0;
    for (std::size_t i = end; i-- > 0;) {
        const char c = s[i];
        if (c == ')' || c == '>' || c == '}')
            ++depth;
        else if (c == '(' || c == '<' || c == '{')
            --depth;
        else if (c == ' ' && depth == 0)
            return s.substr(i + 1);
    }
    return s;
}

void StackWalker::Report(const char* format, ...)
{
    char buffer[kReportBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    WriteDebugText(buffer);
}

void StackWalker::ReportSymbolInit(const std::string& searchPath, std::uint32_t symOptions, const std::string& userName)
{
    Report("SymInit: Symbol-SearchPath: '%s', symOptions: %d, UserName: '%s'\n", searchPath.c_str(),
           static_cast<int>(symOptions), userName.c_str());
    utsname name{};
    if (::uname(&name) == 0) {
        unsigned major = 0, minor = 0, build = 0;
        std::sscanf(name.release, "%u.%u.%u", &major, &minor, &build);
        Report("OS-Version: %d.%d.%d (%s) 0x%x-0x%x\n", static_cast<int>(major), static_cast<int>(minor),
               static_cast<int>(build), name.sysname, 0u, 0u);
    }
}

void StackWalker::ReportModuleLoad(const std::string& image, const std::string& module, std::uint64_t base,
                                   std::uint32_t size, std::uint32_t result, const std::string& symType,
                                   const std::string& pdbName, std::uint64_t fileVersion)
{
    const void* address = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(base));
    if (fileVersion == 0) {
        Report("%s:%s (%p), size: %d (result: %d), SymType: '%s', PDB: '%s'\n", image.c_str(), module.c_str(),
               address, static_cast<int>(size), static_cast<int>(result), symType.c_str(), pdbName.c_str());
    } else {
        Report("%s:%s (%p), size: %d (result: %d), SymType: '%s', PDB: '%s', fileVersion: %d.%d.%d.%d\n",
               image.c_str(), module.c_str(), address, static_cast<int>(size), static_cast<int>(result),
               symType.c_str(), pdbName.c_str(), static_cast<int>((fileVersion >> 48) & 0xFFFF),
               static_cast<int>((fileVersion >> 32) & 0xFFFF), static_cast<int>((fileVersion >> 16) & 0xFFFF),
               static_cast<int>(fileVersion & 0xFFFF));
    }
}

void StackWalker::ReportFrame(int /*kind*/, const StackFrameInfo& info)
{
    const char* name = info.m_name.empty() ? "(function-name not available)" : info.m_name.c_str();
    if (info.m_fileName.empty()) {
        const char* module = info.m_moduleName.empty() ? "(module-name not available)" : info.m_moduleName.c_str();
        Report("%p (%s): %s: %s\n", reinterpret_cast<const void*>(static_cast<std::uintptr_t>(info.m_address)), module,
               "(filename not available)", name);
    } else {
        Report("%s (%d): %s\n", info.m_fileName.c_str(), static_cast<int>(info.m_line), name);
    }
}

void StackWalker::ReportFrameAddresses(const FrameAddresses& frame)
{
    Report("%#" PRIx64 " - %#" PRIx64 "\n", frame.m_pc, frame.m_returnAddress);
}

void StackWalker::ReportError(const std::string& operation, std::uint32_t errorCode, std::uint64_t address)
{
    Report("ERROR: %s, GetLastError: %d (Address: %p)\n", operation.c_str(), static_cast<int>(errorCode),
           reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)));
}

void StackWalker::WriteDebugText(const std::string& text)
{
    DebugOutput(text);
}

void StackWalker::BuildSearchPath()
{
    std::string path;
    if (m_symbolPath)
        path += *m_symbolPath + ";";
    path += ".;";
    char cwd[1024] = {};
    if (::getcwd(cwd, sizeof(cwd) - 1) != nullptr)
        path += Cut(cwd) + ";";
    const std::string exe = ExePath();
    const auto cut = exe.find_last_of("\\/:");
    if (cut != std::string::npos && cut > 0)
        path += Cut(exe.substr(0, cut)) + ";";
    for (const char* name : {"_NT_SYMBOL_PATH", "_NT_ALTERNATE_SYMBOL_PATH"}) {
        if (std::getenv(name) != nullptr)
            path += EnvText(name) + ";";
    }
    if (std::getenv("SYSTEMROOT") != nullptr) {
        const std::string root = EnvText("SYSTEMROOT");
        path += root + ";" + root + "\\system32;";
    }
    if (m_options & kOptSymbolServer) {
        if (std::getenv("SYSTEMDRIVE") != nullptr)
            path += "SRV*" + EnvText("SYSTEMDRIVE") + "\\websymbols*" + kSymbolServer + ";";
        else
            path += std::string("SRV*c:\\websymbols*") + kSymbolServer + ";";
    }
    m_searchPath = Cut(path, kMaxSearchPath);
}

bool StackWalker::PrepareSymbols()
{
    if (!m_binding) {
        Win32::SetLastError(Win32::kErrorDllInitFailed);
        return false;
    }
    if (m_modulesPrepared)
        return true;
    // The translation of faults walks without the stack-trace lock: two first walks may meet here.
    std::lock_guard<std::mutex> lock(m_prepareMutex);
    if (m_modulesPrepared)
        return true;
    m_searchPath.clear();
    if (m_options & kOptSearchPath)
        BuildSearchPath();
    if (!m_binding->IsLoaded() && !m_binding->LoadDbgHelp(m_searchPath)) {
        ReportError("Error while initializing dbghelp.dll", 0, 0);
        Win32::SetLastError(Win32::kErrorDllInitFailed);
        return false;
    }
    std::size_t seen = 0;
    for (const LoadedModule& m : LoadedModules()) {
        LoadModule(m.m_image, FileName(m.m_image), m.m_base, m.m_size);
        ++seen;
    }
    m_modulesPrepared = seen > 0;
    return m_modulesPrepared;
}

std::uint32_t StackWalker::LoadModule(const std::string& image, const std::string& name, std::uint64_t base,
                                      std::uint64_t size)
{
    Module module;
    module.m_image = image;
    module.m_name = name;
    module.m_base = base;
    module.m_size = size;
    if (!image.empty()) {
        if (const std::optional<std::string> debug = FindDebugInfo(image)) {
            module.m_symType = kSymTypeDwarf;
            module.m_symbolFile = *debug;
        }
    }
    const std::uint32_t result = 0;
    {
        std::lock_guard<std::mutex> lock(m_modulesMutex);
        const auto known = std::find_if(m_modules.begin(), m_modules.end(),
                                        [&](const Module& m) { return m.m_base == base; });
        if (known != m_modules.end())
            *known = module;
        else
            m_modules.push_back(module);
    }
    // The file version of an ELF image is not recorded anywhere, so it reads as 0.
    const char* type = SymTypeText(module.m_symType);
    ReportModuleLoad(image, name, base, static_cast<std::uint32_t>(size), result, type != nullptr ? type : "-unknown-",
                     module.m_symbolFile.empty() ? image : module.m_symbolFile, 0);
    return result;
}

std::optional<StackWalker::Module> StackWalker::QueryModuleInfo(std::uint64_t address)
{
    auto find = [&]() -> std::optional<Module> {
        std::lock_guard<std::mutex> lock(m_modulesMutex);
        for (const Module& m : m_modules) {
            if (address >= m.m_base && address - m.m_base < m.m_size)
                return m;
        }
        return std::nullopt;
    };
    if (std::optional<Module> m = find())
        return m;
    // A library loaded after the preparation.
    for (const LoadedModule& m : LoadedModules()) {
        if (address >= m.m_base && address - m.m_base < m.m_size) {
            LoadModule(m.m_image, FileName(m.m_image), m.m_base, m.m_size);
            return find();
        }
    }
    return std::nullopt;
}

std::vector<FrameAddresses> StackWalker::WalkStack(const ucontext_t* context)
{
    if (!m_modulesPrepared)
        PrepareSymbols();
    if (!m_binding->IsLoaded()) {
        Win32::SetLastError(Win32::kErrorDllInitFailed);
        return {};
    }

    const std::vector<std::uint64_t> pcs = detail::CaptureProgramCounters();

    std::size_t first = 0;
    if (context != nullptr) {
#if defined(__x86_64__)
        const auto ip = static_cast<std::uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
        const auto ip = static_cast<std::uint64_t>(context->uc_mcontext.pc);
#else
        const std::uint64_t ip = 0;
#endif
        // The frames above the signal handler continue with the interrupted one at its exact address.
        const auto at = std::find(pcs.begin(), pcs.end(), ip);
        if (at != pcs.end())
            first = static_cast<std::size_t>(at - pcs.begin());
    }

    std::vector<FrameAddresses> frames;
    int repeated = 0;
    std::uint64_t lastPc = 0;
    for (std::size_t i = first; i < pcs.size(); ++i) {
        FrameAddresses frame{pcs[i], i + 1 < pcs.size() ? pcs[i + 1] : 0};
        lastPc = frame.m_pc;
        if (frame.m_pc == frame.m_returnAddress) {
            if (m_recursionLimit > 0 && repeated > m_recursionLimit) {
                ReportError("StackWalk64-Endless-Callstack!", 0, frame.m_pc);
                return frames;
            }
            ++repeated;
        } else {
            repeated = 0;
        }
        frames.push_back(frame);
    }
    // The unwinder found no further frame: the walk's normal end.
    ReportError("StackWalk64", 0, lastPc);
    return frames;
}

bool StackWalker::GetFrameSymbols(std::uint64_t address, StackFrameInfo& info)
{
    if (address == 0)
        return false;
    if (!m_modulesPrepared)
        PrepareSymbols();
    if (!m_binding->IsLoaded()) {
        Win32::SetLastError(Win32::kErrorDllInitFailed);
        return false;
    }
    info = StackFrameInfo{};
    info.m_address = address;

    const detail::SourcePosition position = detail::ResolveAddress(address);
    const std::string& full = position.m_function;
    if (!full.empty()) {
        info.m_fullName = Cut(full);
        info.m_name = Cut(StripParameters(full));
        info.m_bareName = info.m_name;
        Dl_info dl{};
        if (::dladdr(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &dl) != 0 &&
            dl.dli_saddr != nullptr)
            info.m_symbolDisplacement = address - reinterpret_cast<std::uint64_t>(dl.dli_saddr);
    } else {
        ReportError("SymGetSymFromAddr64", Win32::kErrorInvalidParameter, address);
    }

    if (position.m_line != 0) {
        info.m_line = position.m_line;
        info.m_fileName = Cut(position.m_file);
    } else {
        ReportError("SymGetLineFromAddr64", Win32::kErrorInvalidParameter, address);
    }

    if (const std::optional<Module> module = QueryModuleInfo(address)) {
        if (const char* type = SymTypeText(module->m_symType))
            info.m_symbolType = type;
        info.m_moduleName = Cut(module->m_name);
        info.m_moduleBase = module->m_base;
        info.m_imageName = Cut(module->m_image);
    } else {
        ReportError("SymGetModuleInfo64", Win32::kErrorInvalidParameter, address);
    }
    return true;
}

}  // namespace Platform
