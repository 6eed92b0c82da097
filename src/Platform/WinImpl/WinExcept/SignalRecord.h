#pragma once

#include <csignal>
#include <cstdint>

#include <ucontext.h>

#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"

namespace WinExcept {

constexpr std::uint32_t kStackOverflow = 0xC00000FD;

// The exception code a fault signal stands for (SIGSEGV access violation, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP by their si_code); 0 for any other signal.
std::uint32_t CodeOfSignal(int sig, int siCode);

// The record of a fault signal: its code, the faulting instruction's address and, for an access
// violation, the kind (0 read, 1 write, 8 DEP) and the address touched. A SIGSEGV that touched
// the page just under the stack pointer is a stack overflow. Uses nothing but the two arguments,
// so it may run inside the signal's handler.
void RecordFromSignal(int sig, const siginfo_t* si, const ucontext_t* uc, ExceptionRecord& record);

}  // namespace WinExcept
