#pragma once

#include <functional>
#include <string>

// What logging asks of the application framework and of platform services that are not built
// yet. Each call has a working default; the framework (and tests) install their own provider
// at start-up, before the delayed initialisers run. Callers never change.
namespace NyLogV2::AppServices {

// True when a file "debug.mode" lies in the program's folder; computed once.
bool IsDebugMode();
void SetDebugModeProvider(std::function<bool()> provider);

// The modal error box of the platform; the default writes "caption: text" to the standard error
// stream and the debug log and returns at once.
void ShowMessageBox(const std::string& text, const std::string& caption);
void SetMessageBoxProvider(std::function<void(const std::string& text, const std::string& caption)> provider);

// Opens the file with the program the desktop associates with it; the default logs
// "ShellExecuteExW completed with error: " and the reason on the root node.
void ShellExecute(const std::wstring& path);
void SetShellExecuteProvider(std::function<void(const std::wstring& path)> provider);

// Adds the file to the crash report under "attach-" + name; false while no crash hook exists.
bool AddCrashAttachment(const std::wstring& path, const std::wstring& name);
void SetCrashAttachmentProvider(std::function<bool(const std::wstring& path, const std::wstring& name)> provider);

}  // namespace NyLogV2::AppServices
