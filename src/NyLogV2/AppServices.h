#pragma once

#include <functional>
#include <string>

// What logging asks of the application framework and of the crash handler, which are built apart
// from it. Each call has a working default; the framework (and tests) install their own provider
// at start-up, before the delayed initialisers run. Callers never change.
namespace NyLogV2::AppServices {

// True when a file "debug.mode" lies in the program's folder; computed once.
bool IsDebugMode();
void SetDebugModeProvider(std::function<bool()> provider);

// Opens the file with the program the desktop associates with it (the platform's shell open,
// which logs "ShellExecuteExW completed with error: " and the reason when it fails).
void ShellExecute(const std::wstring& path);
void SetShellExecuteProvider(std::function<void(const std::wstring& path)> provider);

// Adds the file to the crash report under "attach-" + name; false while no crash hook exists.
bool AddCrashAttachment(const std::wstring& path, const std::wstring& name);
void SetCrashAttachmentProvider(std::function<bool(const std::wstring& path, const std::wstring& name)> provider);

}  // namespace NyLogV2::AppServices
