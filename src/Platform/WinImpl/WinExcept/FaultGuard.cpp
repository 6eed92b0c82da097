#include "Platform/WinImpl/WinExcept/FaultGuard.h"

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <execinfo.h>
#include <sys/mman.h>
#include <ucontext.h>

#include "Platform/WinImpl/WinExcept/CppExceptionInfo.h"
#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"
#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"
#include "Platform/WinImpl/WinExcept/SignalRecord.h"

namespace WinExcept {

namespace {

constexpr std::size_t kMaxFrames = 64;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
// Large enough for the crash handler, which writes its report on it (sanitizer frames are big).
constexpr std::size_t kAltStackSize = 1024 * 1024;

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
std::atomic<FaultFilter> g_filter{nullptr};

void FillRecord(GuardFrame& frame, int sig, const siginfo_t* si, const ucontext_t* uc)
{
    ExceptionRecord record;
    RecordFromSignal(sig, si, uc, record);
    frame.m_code = record.m_code;
    frame.m_address = record.m_address;
    frame.m_numberParameters = record.m_numberParameters;
    frame.m_information[0] = record.m_information[0];
    frame.m_information[1] = record.m_information[1];
    const std::uint64_t pc = record.m_address;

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
    if (const FaultFilter filter = g_filter.load())
        filter(sig, si, static_cast<ucontext_t*>(context));
    // Not ours: hand the signal back to its earlier handling. A fault returns to the faulting
    // instruction and happens again there; a sent signal must be sent again.
    ::sigaction(sig, &g_previous[sig], nullptr);
    if (si->si_code <= 0)
        ::raise(sig);
}

// The thread's alternate stack with a guard page under it; gone with the thread.
class AltStack {
public:
    AltStack()
    {
        void* area = ::mmap(nullptr, kAltStackSize + kGuard, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (area == MAP_FAILED)
            return;
        ::mprotect(area, kGuard, PROT_NONE);
        stack_t ss = {};
        ss.ss_sp = static_cast<char*>(area) + kGuard;
        ss.ss_size = kAltStackSize;
        if (::sigaltstack(&ss, nullptr) != 0) {
            ::munmap(area, kAltStackSize + kGuard);
            return;
        }
        m_area = area;
    }
    ~AltStack()
    {
        if (m_area == nullptr)
            return;
        stack_t ss = {};
        ss.ss_flags = SS_DISABLE;
        ::sigaltstack(&ss, nullptr);
        ::munmap(m_area, kAltStackSize + kGuard);
    }
    AltStack(const AltStack&) = delete;
    AltStack& operator=(const AltStack&) = delete;

private:
    static constexpr std::size_t kGuard = 4096;
    void* m_area = nullptr;
};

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

void InstallHandlersOnce()
{
    static std::once_flag installed;
    std::call_once(installed, InstallHandlers);
}

}  // namespace

void SetFaultFilter(FaultFilter filter)
{
    InstallHandlersOnce();
    g_filter = filter;
}

void EnsureAltSignalStack()
{
    thread_local AltStack t_stack;
    (void)t_stack;
}

std::unique_ptr<Utils::ExceptionInfo> RunGuardedAgainstFaults(Utils::IExecutor& executor)
{
    InstallHandlersOnce();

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
