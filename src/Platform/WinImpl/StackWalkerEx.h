#pragma once

#include <ucontext.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/WinImpl/StackWalker/StackWalker.h"

namespace Platform {

// Turns the walked frames of the calling thread into text, one formatted line per frame. Never
// lets an exception escape.
class StackWalkerEx {
public:
    using Formatter = std::function<void(std::ostream&, const StackFrameInfo&)>;

    // The frame's name, or "<undefined>".
    static void NameOnly(std::ostream& out, const StackFrameInfo& info);
    // "0x" + the address in 16 lower-case hexadecimal digits + "\t" + the name or "<undefined>".
    static void AddressAndName(std::ostream& out, const StackFrameInfo& info);

    explicit StackWalkerEx(Formatter formatter) : m_formatter(std::move(formatter)) {}

    // The calling thread's stack (see Describe).
    std::string GetText(bool skipOwnFrames) const;

    // The text of captured addresses, their names read from the symbol tables for them alone.
    // With skipOwnFrames, frames are dropped up to and including the first one of the function
    // Platform::GetStackTrace or Platform::CaptureStack. Failures become the text "StackWalkerEx
    // Exception: <what>" or "StackWalkerEx: Unexpected exception occured".
    std::string Describe(const std::vector<std::uint64_t>& addresses, bool skipOwnFrames) const;

private:
    Formatter m_formatter;
};

// The description of a stack trace without the version test: names only when the program's
// symbols exist (and then own frames dropped when skipOwnFrames), addresses and names otherwise.
std::string FormatStack(const std::vector<std::uint64_t>& addresses, bool skipOwnFrames);

// FormatStack of the calling thread's stack.
std::string FormatCurrentStack(bool skipOwnFrames);

// The program counters of the calling thread's stack, from context (a signal's machine context on
// this thread's stack) or, when null, from here.
std::vector<std::uint64_t> CaptureStackAddresses(const ucontext_t* context);

// The resolution of one address; all fields empty or 0 when it cannot be resolved.
StackFrameInfo ResolveFrame(std::uint64_t address);

// The process-wide walker (options 0x3F, this process), made on first use.
StackWalker& GetSharedStackWalker();

// Whether the program (Utils::ExeName, else the running module) has its debugging information,
// embedded or in a separate debug file; asked once. VX_PDB_EXISTS=0/1 overrides the answer.
bool ProgramPdbExists();

}  // namespace Platform
