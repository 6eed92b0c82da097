#include "Platform/WinImpl/StackWalker/Symbolizer.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <unwind.h>

#include <cstdlib>
#include <memory>

namespace Platform::detail {

namespace {

void IgnoreError(void*, const char*, int) {}

// One reader for the whole process: it indexes the debugging information once and never frees it
// (a reader per thread would index everything again on every thread that takes a trace).
backtrace_state* State()
{
    static backtrace_state* const state = backtrace_create_state(nullptr, /*threaded=*/1, &IgnoreError, nullptr);
    return state;
}

std::string Demangle(const char* name)
{
    if (name == nullptr)
        return {};
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

struct LineData {
    SourcePosition& m_out;
    std::string m_function;  // the debugging information's own (unqualified) name
};

int OnLine(void* data, std::uintptr_t, const char* file, int line, const char* function)
{
    // Called for the inlined functions first and for the function that holds the code last.
    auto& out = *static_cast<LineData*>(data);
    if (file != nullptr) {
        out.m_out.m_file = file;
        out.m_out.m_line = line > 0 ? static_cast<std::uint32_t>(line) : 0;
    }
    if (function != nullptr)
        out.m_function = function;
    return 0;
}

void OnSymbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t)
{
    auto& out = *static_cast<SourcePosition*>(data);
    if (symbol != nullptr)
        out.m_function = Demangle(symbol);
}

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* data)
{
    int beforeInstruction = 0;
    const _Unwind_Ptr ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (ip != 0)
        static_cast<std::vector<std::uint64_t>*>(data)->push_back(static_cast<std::uint64_t>(ip));
    return _URC_NO_REASON;
}

}  // namespace

SourcePosition ResolveAddress(std::uint64_t address)
{
    SourcePosition position;
    backtrace_state* state = State();
    if (state == nullptr)
        return position;
    const auto pc = static_cast<std::uintptr_t>(address);
    // The symbol table names the function fully qualified; the line tables give file and line.
    backtrace_syminfo(state, pc, &OnSymbol, &IgnoreError, &position);
    LineData line{position, {}};
    backtrace_pcinfo(state, pc, &OnLine, &IgnoreError, &line);
    if (position.m_function.empty())
        position.m_function = Demangle(line.m_function.empty() ? nullptr : line.m_function.c_str());
    return position;
}

std::vector<std::uint64_t> CaptureProgramCounters()
{
    std::vector<std::uint64_t> pcs;
    pcs.reserve(64);
    _Unwind_Backtrace(&OnFrame, &pcs);
    return pcs;
}

}  // namespace Platform::detail
