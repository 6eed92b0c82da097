#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CrashReporter/WinHookMode.h"
#include "Platform/Base/ExitInformation.h"

namespace CrashReporter {

// What an installer passes; the handler keeps a copy.
struct HookParams {
    std::wstring m_reportFolder;
    bool m_fullDump = false;
    bool m_errorMode = false;
    WinHookMode m_mode{WinHookMode::Procdump};
};

// Installs the process's crash handler: in mode "Internal" its fault filter, in mode "Procdump"
// the external dump tool (the filter when the tool cannot be started); in every mode the exit callback that writes "crash-<time>.crash" and its
// ".dmp" into the report folder at the fatal end and then ends the process. Never removed; a
// second installation is the failed assertion "g_pHook == 0". Any thread.
void InstallHook(const HookParams& params);
bool IsHookInstalled();

// Lists a file in every later report as "attach-<name>"; false (nothing kept) before the
// handler is installed.
bool AddAttachment(const std::wstring& path, const std::string& name);

// Turns unhandled faults (and uncaught C++ exceptions) into the fatal end with the brief text
// "Unhandled system exception". Installs nothing while a debugger is attached. Always true; a
// second call is the failed assertion "g_pFilter == 0".
bool InstallSegfaultFilter();

// The process's error mode in words: "N/A" without the "Kernel32.dll" entry, else the flag
// names and "0x%08x".
std::string ErrorModeToString();

// "CrashReporter halt\n" + text [+ "\n" + stack] to stderr and the debug log, then the process
// ends.
[[noreturn]] void Halt(const std::string& text);

// The report's pieces, for its writers and their tests.
using Attachments = std::vector<std::pair<std::wstring, std::string>>;

// A report file name in folder (made when missing; Halt "Assertion" when it cannot be) that
// does not exist yet: "crash-%y%m%d-%H%M%S[-N].crash".
std::wstring MakeReportPath(const std::wstring& folder);

// Writes the minidump (type 7 with fullDump, else 0) through the "dbghelp.dll" entry
// "MiniDumpWriteDump"; the exception stream only for a fault the filter took. True once the file
// was created.
bool WriteMiniDump(const std::wstring& path, Platform::SysExceptionInfoBase* sysException, bool fullDump);

// Writes the text report: UTF-8 with BOM, CR LF, three lines per section. Raises the file
// writer's error when the file cannot be opened.
void WriteReport(const std::wstring& path, const Attachments& attachments, const std::wstring& extraInfo,
                 const Platform::ExitInformation& info);

}  // namespace CrashReporter
