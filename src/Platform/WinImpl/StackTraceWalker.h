#pragma once

namespace Platform {

// Makes Platform::CaptureStack walk the stack with this layer's walker and Platform::DescribeStack
// name it from the symbol tables (names when the program's symbols exist, addresses and names
// otherwise; "<Stack trace not available on current OS version!>" on Windows major version 5).
// The program calls it at start-up, before its threads.
void InstallStackTraceWalker();

}  // namespace Platform
