#include "Platform/WinImpl/StackWalkerEx.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "Platform/WinImpl/StackWalker/ElfDebugInfo.h"
#include "Platform/WinImpl/Win32/SystemInfo.h"
#include "Utils/ExeName.h"
#include "Utils/TextEncodings.h"

namespace Platform {

namespace {

constexpr std::size_t kMinMarkerLine = 23;
constexpr char kMarker[] = "Platform::GetStackTrace";

std::mutex g_pdbMutex;
std::optional<bool> g_pdbExists;

bool ComputeProgramPdbExists()
{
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
    std::snprintf(address, sizeof(address), "0x%016llx", static_cast<unsigned long long>(info.m_address));
    out << address << '\t' << (info.m_name.empty() ? std::string("<undefined>") : info.m_name);
}

std::string StackWalkerEx::GetText(bool skipOwnFrames) const
{
    try {
        const std::vector<std::uint64_t> addresses = CaptureStackAddresses(nullptr);
        bool skipping = skipOwnFrames;
        std::string text;
        for (std::uint64_t address : addresses) {
            std::ostringstream line;
            m_formatter(line, ResolveFrame(address));
            line << '\n';
            const std::string s = line.str();
            if (!skipping) {
                text += s;
            } else if (s.size() >= kMinMarkerLine && s.find(kMarker) != std::string::npos) {
                skipping = false;
            }
        }
        return text;
    } catch (const std::exception& e) {
        return std::string("StackWalkerEx Exception: ") + e.what();
    } catch (...) {
        return "StackWalkerEx: Unexpected exception occured";
    }
}

std::string FormatCurrentStack(bool skipOwnFrames)
{
    const bool pdb = ProgramPdbExists();
    const StackWalkerEx walker(pdb ? &StackWalkerEx::NameOnly : &StackWalkerEx::AddressAndName);
    return walker.GetText(skipOwnFrames && pdb);
}

std::vector<std::uint64_t> CaptureStackAddresses(const ucontext_t* context)
{
    std::vector<std::uint64_t> pcs;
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
    std::lock_guard<std::mutex> lock(creation);
    if (!walker)
        walker = std::make_unique<StackWalker>(StackWalker::kOptAll, nullptr, static_cast<std::uint32_t>(::getpid()),
                                               nullptr);
    return *walker;
}

bool ProgramPdbExists()
{
    std::lock_guard<std::mutex> lock(g_pdbMutex);
    if (!g_pdbExists)
        g_pdbExists = ComputeProgramPdbExists();
    return *g_pdbExists;
}

}  // namespace Platform
