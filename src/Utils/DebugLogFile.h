#pragma once

#include <functional>
#include <string>

namespace Utils {

// The last-resort trace of the process. Writes one line to the redirect the logging subsystem
// installs, or before that to "debug_log_<program stem>.txt" in the temporary folder (UTF-8,
// appended across runs; opened on the first line, never retried after a failed open). With
// withTime the line starts with the long time format and ": ". Lines of different threads never
// interleave. Any thread.
void WriteDebugLog(const std::wstring& text, bool withTime);
// The narrow form: each byte widened on its own (WidenString), no code page.
void WriteDebugLogA(const std::string& text, bool withTime);

namespace DebugLogFile {

// From now on every line goes to fn (called under the debug log's lock) instead of the file.
// fn must not be empty; a second call replaces the first redirect.
void SetRedirect(std::function<void(const std::wstring&)> fn);

// Opens the debug log file at path (only once per process); false when it cannot be opened.
bool InitFile(const std::wstring& path);

}  // namespace DebugLogFile

}  // namespace Utils
