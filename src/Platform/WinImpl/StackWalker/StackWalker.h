#pragma once

#include <ucontext.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// One walked frame.
struct FrameAddresses {
    std::uint64_t m_pc = 0;
    std::uint64_t m_returnAddress = 0;
};

// The resolution of one address; every text holds at most 1023 characters.
struct StackFrameInfo {
    std::uint64_t m_address = 0;
    std::string m_name;           // the symbol without its parameter list
    std::string m_bareName;       // the same
    std::string m_fullName;       // with parameters and qualifiers
    std::uint64_t m_symbolDisplacement = 0;
    std::uint32_t m_lineDisplacement = 0;
    std::uint32_t m_line = 0;
    std::string m_fileName;
    std::string m_symbolType;     // "DWARF" or "-nosymbols-"; empty when unknown
    std::string m_moduleName;
    std::uint64_t m_moduleBase = 0;
    std::string m_imageName;
};

// Walks the calling thread's stack and resolves addresses to symbol, source line and module
// (the unwinder and libbacktrace, modules from the dynamic loader). The symbol library is
// treated as a library bound by name: listing "dbghelp.dll" in VX_EMU_DISABLE makes it missing,
// and then walks give no frames. Diagnostics go to the debugger output only; nothing is raised.
// Preparation is serialised; otherwise no lock of its own: one walk or resolution at a time.
class StackWalker {
public:
    enum Options : std::uint32_t {
        kOptFileVersion = 0x08,   // report each module's file version
        kOptSearchPath = 0x10,    // build a symbol search path
        kOptSymbolServer = 0x20,  // add the symbol server to it
        kOptAll = 0x3F,
    };

    static constexpr int kRecursionLimit = 1000;
    static constexpr std::uint32_t kSymTypeNone = 0;
    static constexpr std::uint32_t kSymTypeDwarf = 9;
    // The symbol server named in the search path (never contacted here).
    static constexpr const char* kSymbolServer = "https://symbols.voxmere.invalid/download/symbols";

    class DbgHelpBinding;

    // symbolPath may be null; the walker walks the process it runs in.
    StackWalker(std::uint32_t options, const char* symbolPath, std::uint32_t processId, void* processHandle);
    virtual ~StackWalker();
    StackWalker(const StackWalker&) = delete;
    StackWalker& operator=(const StackWalker&) = delete;

    // The calling thread's frames: from the frame of context (a signal's machine context, which
    // must lie on this thread's stack) or, with null, from the walk's own position. Empty (last
    // error 1114) without the symbol library.
    std::vector<FrameAddresses> WalkStack(const ucontext_t* context);
    bool PrepareSymbols();
    // False when address is 0 or the symbol library is missing; true otherwise, with whatever
    // could be resolved (failed lookups are reported and leave their fields empty).
    bool GetFrameSymbols(std::uint64_t address, StackFrameInfo& info);

    // The symbol search path handed to the symbol library (empty without kOptSearchPath).
    const std::string& SearchPath() const { return m_searchPath; }

    // The text of a symbol type: 0 "-nosymbols-", 1 "COFF", 2 "CV", 3 "PDB", 4 "-exported-",
    // 5 "-deferred-", 6 "SYM", 7 "DIA", 8 "Virtual", 9 "DWARF"; null for any other value.
    static const char* SymTypeText(std::uint32_t type);
    // "f(int) const" -> "f"; names without a parameter list stay as they are.
    static std::string StripParameters(const std::string& name);

protected:
    virtual void ReportSymbolInit(const std::string& searchPath, std::uint32_t symOptions, const std::string& userName);
    virtual void ReportModuleLoad(const std::string& image, const std::string& module, std::uint64_t base,
                                  std::uint32_t size, std::uint32_t result, const std::string& symType,
                                  const std::string& pdbName, std::uint64_t fileVersion);
    virtual void ReportFrame(int kind, const StackFrameInfo& info);
    virtual void ReportFrameAddresses(const FrameAddresses& frame);
    virtual void ReportError(const std::string& operation, std::uint32_t errorCode, std::uint64_t address);
    // Writes to the debugger output (Platform::DebugOutput).
    virtual void WriteDebugText(const std::string& text);

private:
    struct Module {
        std::string m_image;
        std::string m_name;
        std::uint64_t m_base = 0;
        std::uint64_t m_size = 0;
        std::uint32_t m_symType = kSymTypeNone;
        std::string m_symbolFile;
    };

    void BuildSearchPath();
    std::uint32_t LoadModule(const std::string& image, const std::string& name, std::uint64_t base, std::uint64_t size);
    std::optional<Module> QueryModuleInfo(std::uint64_t address);
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::unique_ptr<DbgHelpBinding> m_binding;
    std::atomic<bool> m_modulesPrepared{false};
    std::mutex m_prepareMutex;
    std::optional<std::string> m_symbolPath;
    std::uint32_t m_options;
    int m_recursionLimit = kRecursionLimit;
    std::string m_searchPath;
    std::mutex m_modulesMutex;  // the module list also grows when a later lookup meets a new module
    std::vector<Module> m_modules;
};

}  // namespace Platform
