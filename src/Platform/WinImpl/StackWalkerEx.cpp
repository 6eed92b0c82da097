/*
 * Turns captured program counters into text, one formatted line per frame. Names come from
 * detail::NameReturnAddresses, and whether the program's debugging information exists decides the
 * line format and whether the walker's own frames are dropped. One process-wide StackWalker is
 * made on first use under a mutex. The debug-information answer is computed once and cached.
 */
#include "Platform/WinImpl/StackWalkerEx.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "Platform/WinImpl/StackWalker/ElfDebugInfo.h"
#include "Platform/WinImpl/StackWalker/ElfSymbols.h"
#include "Platform/WinImpl/Win32/SystemInfo.h"
#include "Utils/ExeName.h"
#include "Utils/TextEncodings.h"

namespace Platform {

namespace {

// The entries of the stack-trace interface: frames up to theirs are the walker's own.
constexpr const char* kMarkers[] = {"Platform::GetStackTrace", "Platform::CaptureStack"};

// An exact match on the name after StripParameters, so "Platform::CaptureStack(int)" still
// matches.
bool IsEntry(const std::string& name)
{
    return std::any_of(std::begin(kMarkers), std::end(kMarkers), [&](const char* marker) { return name == marker; });
}

// Guards g_pdbExists, which stays empty until the first ProgramPdbExists call.
std::mutex g_pdbMutex;
std::optional<bool> g_pdbExists;

bool ComputeProgramPdbExists()
{
    // Any non-empty value other than "0" counts as true, so "1" and "no" both give true.
    if (const char* forced = std::getenv("VX_PDB_EXISTS"); forced != nullptr && forced[0] != '\0')
        return std::strcmp(forced, "0") != 0;
    const Utils::ExeName* exe = Utils::ExeName::Find();
    const std::wstring path = exe != nullptr ? exe->GetExeName() : GetExePath();
    return FindDebugInfo(Utils::UnicodeToLocaleString(path)).has_value();
}

}  // namespace

void StackWalkerEx::NameOnly(std::ostream& out, const StackFrameInfo& info)
{
    out << (info.m_name.empty() ? std::string("<undefined>") : info.m_name);
}

void StackWalkerEx::AddressAndName(std::ostream& out, const StackFrameInfo& info)
{
    char address[24];
    // 24 bytes hold "0x", 16 digits and the terminator (19 bytes) for any 64-bit address.
    std::snprintf(address, sizeof(address), "0x%016llx", static_cast<unsigned long long>(info.m_address));
    out << address << '\t' << (info.m_name.empty() ? std::string("<undefined>") : info.m_name);
}

std::string StackWalkerEx::GetText(bool skipOwnFrames) const
{
    try {
        // The capture starts inside this call, so the walker's own frames are present until
        // skipOwnFrames drops them.
        return Describe(CaptureStackAddresses(nullptr), skipOwnFrames);
    } catch (const std::exception& e) {
        return std::string("StackWalkerEx Exception: ") + e.what();
    } catch (...) {
        return "StackWalkerEx: Unexpected exception occured";
    }
}

std::string StackWalkerEx::Describe(const std::vector<std::uint64_t>& addresses, bool skipOwnFrames) const
{
    try {
        const std::vector<std::string> names = detail::NameReturnAddresses(addresses);
        bool skipping = skipOwnFrames;
        std::string text;
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            StackFrameInfo info;
            info.m_address = addresses[i];
            // An unnamed frame keeps empty names, which the formatters print as "<undefined>".
            if (!names[i].empty()) {
                info.m_fullName = names[i];
                info.m_name = StackWalker::StripParameters(names[i]);
                info.m_bareName = info.m_name;
            }
            // Example: with names [walk, CaptureStack, main], walk and CaptureStack are dropped
            // and only main is printed. If no marker appears, every frame is dropped and the text
            // is empty.
            if (skipping) {
                skipping = !IsEntry(info.m_name);
                continue;
            }
            std::ostringstream line;
            m_formatter(line, info);
            line << '\n';
            text += line.str();
        }
        return text;
    } catch (const std::exception& e) {
        return std::string("StackWalkerEx Exception: ") + e.what();
    } catch (...) {
        return "StackWalkerEx: Unexpected exception occured";
    }
}

std::string FormatStack(const std::vector<std::uint64_t>& addresses, bool skipOwnFrames)
{
    const bool pdb = ProgramPdbExists();
    const StackWalkerEx walker(pdb ? &StackWalkerEx::NameOnly : &StackWalkerEx::AddressAndName);
    // Without debug information, frames are never dropped and each line carries its address.
    return walker.Describe(addresses, skipOwnFrames && pdb);
}

std::string FormatCurrentStack(bool skipOwnFrames)
{
    return FormatStack(CaptureStackAddresses(nullptr), skipOwnFrames);
}

std::vector<std::uint64_t> CaptureStackAddresses(const ucontext_t* context)
{
    std::vector<std::uint64_t> pcs;
    // Only the program counter of each frame is kept; return addresses are discarded.
    for (const FrameAddresses& frame : GetSharedStackWalker().WalkStack(context))
        pcs.push_back(frame.m_pc);
    return pcs;
}

StackFrameInfo ResolveFrame(std::uint64_t address)
{
    StackFrameInfo info;
    if (!GetSharedStackWalker().GetFrameSymbols(address, info))
        info = StackFrameInfo{};
    return info;
}

StackWalker& GetSharedStackWalker()
{
    static std::mutex creation;
    static std::unique_ptr<StackWalker> walker;
    // The lock is taken on every call, not just the first; the walker lives until static
    // destruction.
    std::lock_guard<std::mutex> lock(creation);
    if (!walker)
        walker = std::make_unique<StackWalker>(StackWalker::kOptAll, nullptr, static_cast<std::uint32_t>(::getpid()),
                                               nullptr);
    return *walker;
}

bool ProgramPdbExists()
{
    std::lock_guard<std::mutex> lock(g_pdbMutex);
    // VX_PDB_EXISTS is read only on this first call; later changes to it have no effect.
    if (!g_pdbExists)
        g_pdbExists = ComputeProgramPdbExists();
    return *g_pdbExists;
}

}  // namespace Platform
