#pragma once

#include <sys/types.h>
#include <ucontext.h>

#include <cstdint>

namespace CrashReporter::MiniDump {

// The fault that ends the process, as the exception stream records it.
struct FaultInfo {
    pid_t m_threadId = 0;
    int m_signal = 0;             // the stream's exception code (6 for an uncaught C++ exception)
    int m_siCode = 0;             // the stream's exception flags
    std::uint64_t m_address = 0;  // the faulting instruction or the throw site
    std::uint64_t m_touched = 0;  // parameter 0: the address a memory fault touched
    std::uint32_t m_code = 0;     // parameter 1: the exception code of the Windows numbering
    const ucontext_t* m_context = nullptr;  // the faulting thread's registers; null: taken here
};

// Dump types: 0 normal (stacks and the code around each thread's instruction), 7 full (every
// readable mapping and the open descriptors).
constexpr std::uint32_t kTypeNormal = 0;
constexpr std::uint32_t kTypeFull = 7;

// Writes a minidump of the own process into fd: system, threads (the calling one with the
// fault's registers, every other one stopped for the time of the writing), modules, memory,
// process facts and the Linux files; the exception stream only with a fault. False when a write
// to fd failed.
bool Write(int fd, std::uint32_t type, const FaultInfo* fault);

}  // namespace CrashReporter::MiniDump
