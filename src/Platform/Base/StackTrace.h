#pragma once

#include <string>

namespace Platform {

// The calling thread's stack as text, one line per frame, each ended by "\n", beginning with the
// caller of GetStackTrace; may be empty. Overwrites out. Empty until the platform layer's stack
// walker is installed (SetStackTraceSource): the error system below it asks here. One capture at
// a time; a trace asked for while this thread takes one comes out empty.
void GetStackTrace(std::string& out);

// Writes the text of the stack it is called on into out; its own frames and those above the
// caller of GetStackTrace are left out by the source itself.
using StackTraceSource = void (*)(std::string& out);

// Installs the walker GetStackTrace uses; null takes it away. Set at start-up, before threads.
void SetStackTraceSource(StackTraceSource source);

}  // namespace Platform
