#pragma once

namespace Platform {

// Makes Platform::GetStackTrace walk the stack with this layer's walker (names when the program's
// symbols exist, addresses and names otherwise; "<Stack trace not available on current OS
// version!>" on Windows major version 5). The program calls it at start-up, before its threads.
void InstallStackTraceWalker();

}  // namespace Platform
