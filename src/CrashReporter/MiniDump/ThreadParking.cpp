#include "CrashReporter/MiniDump/ThreadParking.h"

#include <dirent.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace CrashReporter::MiniDump {

namespace {

constexpr std::size_t kMaxSlots = 1024;

// What a parked thread leaves for the writer.
struct Slot {
    std::atomic<pid_t> m_tid{0};
    std::atomic<int> m_state{0};  // 0 waiting for it, 1 parked, 2 released
    ucontext_t m_context;
    bool m_hasFpState;
    unsigned char m_fpState[512];
};

Slot g_slots[kMaxSlots];
std::atomic<std::size_t> g_slotCount{0};
std::atomic<int> g_release{0};

int ParkSignal()
{
    return SIGRTMIN + 3;
}

void FutexWait(std::atomic<int>& word, int expected)
{
    timespec timeout{1, 0};
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void FutexWakeAll(std::atomic<int>& word)
{
    ::syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void OnPark(int, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    const std::size_t count = g_slotCount.load();
    for (std::size_t i = 0; i < count; ++i) {
        Slot& slot = g_slots[i];
        if (slot.m_tid.load() != tid)
            continue;
        const auto* uc = static_cast<const ucontext_t*>(context);
        std::memcpy(&slot.m_context, uc, sizeof(ucontext_t));
        slot.m_hasFpState = uc->uc_mcontext.fpregs != nullptr;
        if (slot.m_hasFpState)
            std::memcpy(slot.m_fpState, uc->uc_mcontext.fpregs, sizeof(slot.m_fpState));
        slot.m_state.store(1);
        // Stay until the writer is done; a writer that never comes back must not hold us forever.
        for (int round = 0; round < 30 && g_release.load() == 0; ++round)
            FutexWait(g_release, 0);
        slot.m_state.store(2);
        break;
    }
    errno = savedErrno;
}

}  // namespace

void ThreadParking::Prepare()
{
    static std::once_flag done;
    std::call_once(done, [] {
        struct sigaction action = {};
        action.sa_sigaction = &OnPark;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(ParkSignal(), &action, nullptr);
    });
}

ThreadParking::ThreadParking(int waitMs)
{
    Prepare();
    g_release = 0;
    g_slotCount = 0;
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    const pid_t pid = ::getpid();
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid <= 0 || tid == self)
                continue;
            const std::size_t index = g_slotCount.load();
            if (index >= kMaxSlots)
                break;
            g_slots[index].m_state = 0;
            g_slots[index].m_tid = tid;
            g_slotCount = index + 1;
        }
        ::closedir(dir);
    }
    const std::size_t count = g_slotCount.load();
    for (std::size_t i = 0; i < count; ++i)
        ::syscall(SYS_tgkill, pid, g_slots[i].m_tid.load(), ParkSignal());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::size_t parked = 0;
        for (std::size_t i = 0; i < count; ++i)
            parked += g_slots[i].m_state.load() != 0 ? 1 : 0;
        if (parked == count || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    m_threads.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        ParkedThread& thread = m_threads[i];
        Slot& slot = g_slots[i];
        thread.m_tid = slot.m_tid.load();
        thread.m_parked = slot.m_state.load() == 1;
        if (!thread.m_parked)
            continue;
        thread.m_context = slot.m_context;
        thread.m_hasFpState = slot.m_hasFpState;
        std::memcpy(thread.m_fpState, slot.m_fpState, sizeof(thread.m_fpState));
    }
}

ThreadParking::~ThreadParking()
{
    g_release = 1;
    FutexWakeAll(g_release);
}

}  // namespace CrashReporter::MiniDump
