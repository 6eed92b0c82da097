#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Platform {

// The error box. Without a desktop nothing can block for an answer: "caption: text" goes to
// stderr and the debug log, and the answer is 1 (OK) at once. Any thread.
int ShowMessageBox(const std::string& text, const std::string& caption);

// Opens a document or program with the desktop's handler ("xdg-open"), in the folder of path.
// On failure "ShellExecuteExW completed with error: <text>" goes to the debug log, the text to
// *error when given, and the result is false; without a graphical session it always fails.
// parameters are not passed on: the desktop's opener takes the path alone.
bool ShellExecute(const std::wstring& path, const std::wstring& parameters, std::wstring* error);

namespace detail {

// Replaces what ShowMessageBox does (tests); an empty function restores it.
void SetMessageBoxHookForTest(std::function<int(const std::string& text, const std::string& caption)> hook);

// The working folder ShellExecute uses for path: its parent path, empty for a bare name.
std::wstring ShellWorkingDirectory(const std::wstring& path);

}  // namespace detail

}  // namespace Platform
