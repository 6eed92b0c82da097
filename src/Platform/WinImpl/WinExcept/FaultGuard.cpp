#include "Platform/WinImpl/WinExcept/FaultGuard.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <execinfo.h>
#include <ucontext.h>

#include "Platform/WinImpl/WinExcept/CppExceptionInfo.h"
#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"
#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"

namespace WinExcept {

namespace {

constexpr std::size_t kMaxFrames = 64;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// One guarded call on this thread's stack; the fault handler fills the record and jumps back.
struct GuardFrame {
    sigjmp_buf m_jump;
    GuardFrame* m_previous = nullptr;
    std::uint32_t m_code = 0;
    std::uint64_t m_address = 0;
    std::uint32_t m_numberParameters = 0;
    std::uint64_t m_information[2] = {};
    std::size_t m_count = 0;
    std::uint64_t m_frames[kMaxFrames] = {};
};

thread_local GuardFrame* t_frame = nullptr;
struct sigaction g_previous[NSIG];

std::uint32_t CodeOf(int sig, int code)
{
    switch (sig) {
    case SIGSEGV:
        return kAccessViolation;
    case SIGBUS:
        return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTINV: return 0xC0000090;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    default:
        return 0;
    }
}

void FillRecord(GuardFrame& frame, int sig, const siginfo_t* si, const ucontext_t* uc)
{
    frame.m_code = CodeOf(sig, si->si_code);
#if defined(__x86_64__)
    const auto pc = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
    const auto pageFaultError = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
#else
    const auto pc = reinterpret_cast<std::uint64_t>(si->si_addr);
    const std::uint64_t pageFaultError = 0;
    (void)uc;
#endif
    frame.m_address = pc;
    if (sig == SIGSEGV) {
        // Bit 1 of the page-fault error code: a write; bit 4: an instruction fetch.
        frame.m_information[0] = (pageFaultError & 0x10) ? 8 : (pageFaultError & 0x2) ? 1 : 0;
        frame.m_information[1] = reinterpret_cast<std::uint64_t>(si->si_addr);
        frame.m_numberParameters = 2;
    }

    void* frames[kMaxFrames];
    const int n = ::backtrace(frames, static_cast<int>(kMaxFrames));
    // The capture starts in this handler; the faulting frame is the one at the faulting address.
    int first = 0;
    for (int i = 0; i < n; ++i) {
        if (reinterpret_cast<std::uint64_t>(frames[i]) == pc) {
            first = i;
            break;
        }
    }
    frame.m_count = 0;
    for (int i = first; i < n; ++i)
        frame.m_frames[frame.m_count++] = reinterpret_cast<std::uint64_t>(frames[i]);
}

void OnFault(int sig, siginfo_t* si, void* context)
{
    GuardFrame* frame = t_frame;
    // si_code > 0: raised by the kernel for an instruction of this thread, not sent by someone.
    if (frame != nullptr && si->si_code > 0) {
        FillRecord(*frame, sig, si, static_cast<const ucontext_t*>(context));
        t_frame = frame->m_previous;
        siglongjmp(frame->m_jump, 1);
    }
    // Not ours: hand the signal back to its earlier handling. A fault returns to the faulting
    // instruction and happens again there; a sent signal must be sent again.
    ::sigaction(sig, &g_previous[sig], nullptr);
    if (si->si_code <= 0)
        ::raise(sig);
}

void InstallHandlers()
{
    // The first capture may load the unwinder; never let that happen inside the handler.
    void* warmUp[1];
    ::backtrace(warmUp, 1);
    struct sigaction action = {};
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kFaultSignals)
        ::sigaction(sig, &action, &g_previous[sig]);
}

}  // namespace

std::unique_ptr<Utils::ExceptionInfo> RunGuardedAgainstFaults(Utils::IExecutor& executor)
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);

    GuardFrame frame;
    frame.m_previous = t_frame;
    if (sigsetjmp(frame.m_jump, 1) == 0) {
        t_frame = &frame;
        std::unique_ptr<Utils::ExceptionInfo> result;
        try {
            executor.Execute();
        } catch (...) {
            result = std::make_unique<Utils::ExceptionInfo>(DescribeCurrentException());
        }
        t_frame = frame.m_previous;
        return result;
    }

    // Back on the guarded stack: the faulting one is gone, its frames were taken in the handler.
    ExceptionRecord record;
    record.m_code = frame.m_code;
    record.m_address = frame.m_address;
    record.m_numberParameters = frame.m_numberParameters;
    record.m_information[0] = frame.m_information[0];
    record.m_information[1] = frame.m_information[1];
    ExceptionPointers ep;
    ep.m_record = &record;
    return std::make_unique<Utils::ExceptionInfo>(GetExceptionInfo(ep, FramesText(frame.m_frames, frame.m_count)));
}

}  // namespace WinExcept
