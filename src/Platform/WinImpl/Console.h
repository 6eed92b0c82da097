#pragma once

#include <cstdint>

namespace Platform {

// The process's console: the terminal on its standard streams. Process-wide and not locked:
// attach and free run on the main thread at start-up and shut-down only.
class ConsoleHolder {
public:
    // Frees a console held before, then takes the terminal of process pid (0 = the parent) onto
    // stdin, stdout and stderr, or, when that process has none, this process's controlling
    // terminal; false when there is neither (the streams stay as they were). Finding the parent
    // lets Win32::ToolHelpException pass.
    static bool Attach(std::uint32_t pid);
    // True while this process has a console that may be freed; at first use, whether any standard
    // stream is a terminal.
    static bool Held();

private:
    friend void FreeConsole();
    static void Free();
};

// Attaches the parent's console (or the controlling terminal) when none is held.
void EnsureConsole();

// Releases the console held: streams taken by Attach get their earlier targets back, terminal
// streams the process started with are pointed at /dev/null. Nothing when none is held.
void FreeConsole();

// The next key waiting on standard input, or -1 when none is; never blocks.
int GetKey();

}  // namespace Platform
