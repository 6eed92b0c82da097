#include "Utils/ExeName.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <filesystem>
#include <sstream>
#include <system_error>

#include "ESS/Assert.h"
#include "Platform/Base/ExePath.h"
#include "Utils/TextEncodings.h"
#include "Utils/internal/MainArgs.h"

namespace Utils {

namespace {

ExeName* g_pExeName = nullptr;

bool Exists(const std::filesystem::path& p)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(p, ec);
    return !ec && status.type() != std::filesystem::file_type::none &&
           status.type() != std::filesystem::file_type::not_found;
}

void DumpSide(std::wostringstream& out, const wchar_t* label, int argc, char** argv)
{
    out << L"    " << label << L"[" << argc << L"]: ";
    for (int i = 0; i < argc; ++i)
        out << LocaleStringToUnicode(argv[i]) << L" ";
    out << L"\n";
}

}  // namespace

std::wstring ObtainExeName(const std::string& argv0)
{
    const std::wstring w = LocaleStringToUnicode(argv0);
    const std::filesystem::path given(w);
    // POSIX paths have no root name: "absolute" stands for drive-absolute here. Without that, a
    // plug-in (whose argv[0] is the host's) would not be told apart from its host.
    std::wstring candidate;
    if (!w.empty() && given.is_absolute() && Exists(given))
        candidate = w;
    else
        candidate = Platform::GetExePath();

    if (candidate.empty())
        candidate = std::filesystem::canonical(std::filesystem::absolute(given)).wstring();

    if (!Exists(candidate)) {
        const std::wstring replaced = candidate;
        candidate = Platform::GetCommandLineExePath();
        if (candidate.empty() || !Exists(candidate))
            ESS_HALT(fmt::format(L"ExeName, patched path doesn't exist path: {}, arg: {}", replaced, w));
    }
    return candidate;
}

ExeName::ExeName(int argc, const char* const* argv, const std::string& openSeparator,
                 const std::string& closeSeparator)
{
    ESS_ASSERT(argc >= 1);
    detail::MainArgs args = detail::SplitMainArgs(argc, argv, openSeparator, closeSeparator);
    m_splitter = std::move(args.m_splitter);
    m_argc = args.m_argc;
    m_argv = args.m_argv;
    m_splitArgc = args.m_splitArgc;
    m_splitArgv = args.m_splitArgv;
    m_exeName = ObtainExeName(m_argv[0]);
    m_exeNameRaw = UnicodeToLocaleString(m_exeName);
    ESS_ASSERT(!m_exeName.empty() && !m_exeNameRaw.empty());
}

void ExeName::Init(int argc, const char* const* argv, const std::string& openSeparator,
                   const std::string& closeSeparator)
{
    ESS_ASSERT(g_pExeName == 0);
    g_pExeName = new ExeName(argc, argv, openSeparator, closeSeparator);
}

const ExeName& ExeName::Instance()
{
    ESS_ASSERT(g_pExeName != 0);
    return *g_pExeName;
}

const ExeName* ExeName::Find()
{
    return g_pExeName;
}

bool DebugModeMarkerExists()
{
    std::error_code ec;
    std::filesystem::path exe;
    if (const ExeName* name = ExeName::Find()) {
        exe = name->GetExeName();
    } else {
        exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    return !exe.empty() && std::filesystem::exists(exe.parent_path() / "debug.mode", ec);
}

std::wstring ExeName::Dump() const
{
    std::wostringstream out;
    DumpSide(out, L"main", m_argc, m_argv);
    DumpSide(out, L"splitted", m_splitArgc, m_splitArgv);
    out << L"Binary: " << m_exeName << L"\n";
    return out.str();
}

}  // namespace Utils
