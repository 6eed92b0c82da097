// Linked into the test and benchmark programs of the libraries from the platform layer up, so that
// their errors carry stack traces as the program's do.
#include "Platform/WinImpl/StackTraceWalker.h"

namespace {

[[maybe_unused]] const bool g_installed = (Platform::InstallStackTraceWalker(), true);

}  // namespace
