#include "ApiHook/InlineHook.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace InlineHook {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kSlotSize = 32;
constexpr std::size_t kSlotsPerBlock = kPage / kSlotSize;
constexpr std::size_t kJumpSize = 5;
constexpr int kMaxInstructions = 8;
constexpr std::int64_t kRange = 0x7FFF0000;

struct HookRecord {
    std::uint8_t* m_target;
    std::uint8_t* m_replacement;
    std::uint8_t* m_trampoline;
    std::uint8_t m_saved[8];
    bool m_patchAbove;
    bool m_enabled;
    bool m_queued;
    int m_count;
    std::uint8_t m_oldOffsets[8];
    std::uint8_t m_newOffsets[8];
};

// A 4 KiB block of 32-byte code slots; slot 0 is this header.
struct BlockHeader {
    BlockHeader* m_next;
    std::uint8_t* m_free;  // each free slot holds the next free slot's address
    std::size_t m_used;
};

struct State {
    bool m_initialized = false;
    HookRecord* m_hooks = nullptr;  // in the engine's own pages
    std::size_t m_capacity = 0;
    std::size_t m_count = 0;
    BlockHeader* m_blocks = nullptr;
};

State g_state;
std::atomic<int> g_lock{0};

class SpinLock {
public:
    SpinLock()
    {
        int expected = 0;
        for (int failures = 0; !g_lock.compare_exchange_strong(expected, 1); ++failures) {
            expected = 0;
            if (failures < 32) {
                sched_yield();
            } else {
                timespec ms{0, 1000000};
                nanosleep(&ms, nullptr);
            }
        }
    }
    ~SpinLock() { g_lock.exchange(0); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;
};

void* MapPages(std::size_t size, void* hint, int prot)
{
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (hint != nullptr ? MAP_FIXED_NOREPLACE : 0);
    void* p = ::mmap(hint, size, prot, flags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// The protection of the mapping holding address; -1 when it is not mapped.
int ProtectionOf(const void* address)
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return -1;
    int result = -1;
    char line[512];
    while (std::fgets(line, sizeof(line), maps) != nullptr) {
        unsigned long low = 0, high = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &low, &high, perms) != 3 || a < low || a >= high)
            continue;
        result = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
        break;
    }
    std::fclose(maps);
    return result;
}

bool IsExecutableMemory(const void* address)
{
    const int prot = ProtectionOf(address);
    return prot >= 0 && (prot & PROT_EXEC) != 0;
}

bool InRange(const void* from, const void* to)
{
    const std::int64_t d = reinterpret_cast<std::intptr_t>(to) - reinterpret_cast<std::intptr_t>(from);
    return d > -kRange && d < kRange;
}

// A new block within reach of target (a jump of 32-bit displacement both ways).
BlockHeader* NewBlockNear(const std::uint8_t* target)
{
    const auto base = reinterpret_cast<std::uintptr_t>(target) & ~(kPage - 1);
    for (std::uintptr_t step = 1; step < 2048; ++step) {
        for (int side = -1; side <= 1; side += 2) {
            const std::uintptr_t offset = step * 1024 * 1024;
            if (side < 0 && base < offset)
                continue;
            const std::uintptr_t hint = side < 0 ? base - offset : base + offset;
            void* p = MapPages(kPage, reinterpret_cast<void*>(hint), PROT_READ | PROT_WRITE | PROT_EXEC);
            if (p == nullptr)
                continue;
            auto* block = static_cast<BlockHeader*>(p);
            block->m_next = nullptr;
            block->m_used = 0;
            block->m_free = nullptr;
            // The slot at the highest address comes out first.
            for (std::size_t i = 1; i < kSlotsPerBlock; ++i) {
                std::uint8_t* slot = static_cast<std::uint8_t*>(p) + i * kSlotSize;
                std::memcpy(slot, &block->m_free, sizeof(block->m_free));
                block->m_free = slot;
            }
            return block;
        }
    }
    return nullptr;
}

std::uint8_t* AllocateSlot(const std::uint8_t* target)
{
    BlockHeader* block = g_state.m_blocks;
    while (block != nullptr && (block->m_free == nullptr || !InRange(block, target)))
        block = block->m_next;
    if (block == nullptr) {
        block = NewBlockNear(target);
        if (block == nullptr)
            return nullptr;
        block->m_next = g_state.m_blocks;
        g_state.m_blocks = block;
    }
    std::uint8_t* slot = block->m_free;
    std::memcpy(&block->m_free, slot, sizeof(block->m_free));
    ++block->m_used;
    return slot;
}

void ReleaseSlot(std::uint8_t* slot)
{
    auto* block = reinterpret_cast<BlockHeader*>(reinterpret_cast<std::uintptr_t>(slot) & ~(kPage - 1));
    std::memcpy(slot, &block->m_free, sizeof(block->m_free));
    block->m_free = slot;
    if (--block->m_used != 0)
        return;
    for (BlockHeader** p = &g_state.m_blocks; *p != nullptr; p = &(*p)->m_next) {
        if (*p == block) {
            *p = block->m_next;
            ::munmap(block, kPage);
            return;
        }
    }
}

bool IsFillerRun(const std::uint8_t* p, std::size_t n)
{
    if (n == 0)
        return true;
    if (p[0] != 0x00 && p[0] != 0x90 && p[0] != 0xCC)
        return false;
    for (std::size_t i = 1; i < n; ++i) {
        if (p[i] != p[0])
            return false;
    }
    return true;
}

void PutRel32(std::uint8_t* at, std::int64_t value)
{
    const auto v = static_cast<std::int32_t>(value);
    std::memcpy(at, &v, 4);
}

// Builds the trampoline of target into slot; fills the record's offsets and patch-above flag.
bool BuildTrampoline(std::uint8_t* target, std::uint8_t* slot, HookRecord& record)
{
    std::size_t oldPos = 0, newPos = 0, furthest = 0;
    bool finished = false;
    int count = 0;
    while (!finished) {
        const Instruction ins = DecodeInstruction(target + oldPos);
        if (ins.m_error)
            return false;
        std::uint8_t emitted[16];
        std::size_t size = ins.m_length;
        std::memcpy(emitted, target + oldPos, size);
        if (oldPos >= kJumpSize) {
            emitted[0] = 0xE9;
            size = 5;
            finished = true;
            const std::uint8_t* dest = target + oldPos;
            if (!InRange(slot + newPos + 5, dest))
                return false;
            PutRel32(emitted + 1, dest - (slot + newPos + 5));
        } else {
            const std::uint8_t op = ins.m_opcode;
            const std::uint8_t* next = target + oldPos + ins.m_length;
            const std::uint8_t* dest = ins.m_relative ? next + ins.m_imm : nullptr;
            const bool internal = dest != nullptr && dest >= target && dest < target + kJumpSize;
            const bool jcc = (op >= 0x70 && op <= 0x7F) || (op == 0x0F && ins.m_opcode2 >= 0x80 && ins.m_opcode2 <= 0x8F);
            if (op == 0xE8) {
                emitted[0] = 0xE8;
                size = 5;
                if (!InRange(slot + newPos + 5, dest))
                    return false;
                PutRel32(emitted + 1, dest - (slot + newPos + 5));
            } else if (op == 0xEB || op == 0xE9) {
                if (internal) {
                    furthest = std::max<std::size_t>(furthest, static_cast<std::size_t>(dest - target));
                } else {
                    emitted[0] = 0xE9;
                    size = 5;
                    if (!InRange(slot + newPos + 5, dest))
                        return false;
                    PutRel32(emitted + 1, dest - (slot + newPos + 5));
                    finished = oldPos >= furthest;
                }
            } else if (jcc || (op >= 0xE0 && op <= 0xE3)) {
                if (internal) {
                    furthest = std::max<std::size_t>(furthest, static_cast<std::size_t>(dest - target));
                } else if (!jcc) {
                    return false;
                } else {
                    const std::uint8_t condition = op == 0x0F ? ins.m_opcode2 & 0x0F : op & 0x0F;
                    emitted[0] = 0x0F;
                    emitted[1] = static_cast<std::uint8_t>(0x80 | condition);
                    size = 6;
                    if (!InRange(slot + newPos + 6, dest))
                        return false;
                    PutRel32(emitted + 2, dest - (slot + newPos + 6));
                }
            } else if (op == 0xC3 || op == 0xC2) {
                finished = oldPos >= furthest;
            } else if (ins.m_ripRelative) {
                std::int32_t disp;
                std::memcpy(&disp, target + oldPos + ins.m_dispOffset, 4);
                const std::uint8_t* absolute = next + disp;
                const std::uint8_t* newNext = slot + newPos + ins.m_length;
                if (!InRange(newNext, absolute))
                    return false;
                PutRel32(emitted + ins.m_dispOffset, absolute - newNext);
            }
        }
        if (oldPos < furthest && size != ins.m_length)
            return false;
        const bool copied = !finished || oldPos < kJumpSize;
        if (newPos + size > kSlotSize || (copied && count >= kMaxInstructions))
            return false;
        if (copied) {
            record.m_oldOffsets[count] = static_cast<std::uint8_t>(oldPos);
            record.m_newOffsets[count] = static_cast<std::uint8_t>(newPos);
            ++count;
        }
        std::memcpy(slot + newPos, emitted, size);
        newPos += size;
        if (oldPos < kJumpSize)
            oldPos += ins.m_length;
    }
    record.m_count = count;
    record.m_patchAbove = false;
    if (oldPos >= kJumpSize)
        return true;
    // Shorter than the jump: over filler, or from the 5 bytes above the target.
    if (IsFillerRun(target + oldPos, kJumpSize - oldPos))
        return true;
    const bool shortJumpFits = oldPos >= 2 || IsFillerRun(target + oldPos, 2 - oldPos);
    if (shortJumpFits && IsExecutableMemory(target - kJumpSize) && IsFillerRun(target - kJumpSize, kJumpSize)) {
        record.m_patchAbove = true;
        return true;
    }
    return false;
}

// --- other threads: stopped in a signal handler, their instruction pointers moved there ---

struct Parked {
    std::atomic<pid_t> m_tid{0};
    std::atomic<ucontext_t*> m_context{nullptr};
    std::atomic<int> m_state{0};  // 1 parked, 2 left
};
constexpr std::size_t kMaxParked = 1024;
Parked g_parked[kMaxParked];
std::atomic<std::size_t> g_parkedCount{0};
std::atomic<int> g_release{0};

int ParkSignal()
{
    return SIGRTMIN + 4;
}

void OnPark(int, siginfo_t*, void* context)
{
    const int savedErrno = errno;
    const auto tid = static_cast<pid_t>(::syscall(SYS_gettid));
    for (std::size_t i = 0; i < g_parkedCount.load(); ++i) {
        Parked& p = g_parked[i];
        if (p.m_tid.load() != tid)
            continue;
        p.m_context = static_cast<ucontext_t*>(context);
        p.m_state = 1;
        while (g_release.load() == 0) {
            timespec timeout{1, 0};
            ::syscall(SYS_futex, reinterpret_cast<int*>(&g_release), FUTEX_WAIT_PRIVATE, 0, &timeout, nullptr, 0);
        }
        p.m_state = 2;
        break;
    }
    errno = savedErrno;
}

void SuspendOtherThreads()
{
    static bool installed = false;
    if (!installed) {
        struct sigaction action = {};
        action.sa_sigaction = &OnPark;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(ParkSignal(), &action, nullptr);
        installed = true;
    }
    g_release = 0;
    g_parkedCount = 0;
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            const auto tid = static_cast<pid_t>(std::atoi(entry->d_name));
            const std::size_t i = g_parkedCount.load();
            if (tid <= 0 || tid == self || i >= kMaxParked)
                continue;
            g_parked[i].m_tid = tid;
            g_parked[i].m_context = nullptr;
            g_parked[i].m_state = 0;
            g_parkedCount = i + 1;
        }
        ::closedir(dir);
    }
    const std::size_t count = g_parkedCount.load();
    for (std::size_t i = 0; i < count; ++i)
        ::syscall(SYS_tgkill, ::getpid(), g_parked[i].m_tid.load(), ParkSignal());
    // Threads that do not stop in time (ended, or the signal blocked) are left alone.
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        std::size_t parked = 0;
        for (std::size_t i = 0; i < count; ++i)
            parked += g_parked[i].m_state.load() == 1 ? 1 : 0;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long elapsedMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (parked == count || elapsedMs > 100)
            break;
        sched_yield();
    }
}

void ResumeOtherThreads()
{
    const std::size_t count = g_parkedCount.load();
    g_release = 1;
    ::syscall(SYS_futex, reinterpret_cast<int*>(&g_release), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    // Their registers are read back by the system when they leave the handler; wait for that.
    for (std::size_t i = 0; i < count; ++i) {
        if (g_parked[i].m_state.load() != 1)
            continue;
        while (g_parked[i].m_state.load() == 1)
            sched_yield();
    }
    g_parkedCount = 0;
}

// Moves a parked thread's instruction pointer for records changing to on.
void RelocateThreadIps(HookRecord* only, bool on)
{
    for (std::size_t t = 0; t < g_parkedCount.load(); ++t) {
        if (g_parked[t].m_state.load() != 1 || g_parked[t].m_context.load() == nullptr)
            continue;
        greg_t& ip = g_parked[t].m_context.load()->uc_mcontext.gregs[REG_RIP];
        const auto rip = reinterpret_cast<std::uint8_t*>(ip);
        for (std::size_t h = 0; h < g_state.m_count; ++h) {
            HookRecord& r = g_state.m_hooks[h];
            if ((only != nullptr && only != &r) || r.m_enabled == on)
                continue;
            for (int i = 0; i < r.m_count; ++i) {
                if (on && rip == r.m_target + r.m_oldOffsets[i])
                    ip = reinterpret_cast<greg_t>(r.m_trampoline + r.m_newOffsets[i]);
                else if (!on && rip == r.m_trampoline + r.m_newOffsets[i])
                    ip = reinterpret_cast<greg_t>(r.m_target + r.m_oldOffsets[i]);
            }
            if (!on && r.m_patchAbove && rip == r.m_target - kJumpSize)
                ip = reinterpret_cast<greg_t>(r.m_target);
        }
    }
}

Status WritePatch(HookRecord& r, bool on)
{
    std::uint8_t* area = r.m_patchAbove ? r.m_target - kJumpSize : r.m_target;
    const std::size_t size = r.m_patchAbove ? 7 : 5;
    const auto first = reinterpret_cast<std::uintptr_t>(area) & ~(kPage - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(area) + size - 1) & ~(kPage - 1);
    const int before = ProtectionOf(area);
    if (before < 0 || ::mprotect(reinterpret_cast<void*>(first), last - first + kPage, PROT_READ | PROT_WRITE | PROT_EXEC) != 0)
        return Status::ProtectFailed;
    if (on) {
        std::uint8_t jump[5] = {0xE9};
        PutRel32(jump + 1, r.m_replacement - (area + 5));
        std::memcpy(area, jump, 5);
        if (r.m_patchAbove) {
            const std::uint8_t back[2] = {0xEB, 0xF9};
            std::memcpy(r.m_target, back, 2);
        }
    } else {
        std::memcpy(area, r.m_saved, size);
    }
    ::mprotect(reinterpret_cast<void*>(first), last - first + kPage, before);
    __builtin___clear_cache(reinterpret_cast<char*>(area), reinterpret_cast<char*>(area + size));
    r.m_enabled = on;
    r.m_queued = on;
    return Status::Ok;
}

HookRecord* FindRecord(const void* target)
{
    for (std::size_t i = 0; i < g_state.m_count; ++i) {
        if (g_state.m_hooks[i].m_target == target)
            return &g_state.m_hooks[i];
    }
    return nullptr;
}

bool GrowList()
{
    const std::size_t capacity = g_state.m_capacity == 0 ? 32 : g_state.m_capacity * 2;
    void* p = MapPages(capacity * sizeof(HookRecord), nullptr, PROT_READ | PROT_WRITE);
    if (p == nullptr)
        return false;
    if (g_state.m_hooks != nullptr) {
        std::memcpy(p, g_state.m_hooks, g_state.m_count * sizeof(HookRecord));
        ::munmap(g_state.m_hooks, g_state.m_capacity * sizeof(HookRecord));
    }
    g_state.m_hooks = static_cast<HookRecord*>(p);
    g_state.m_capacity = capacity;
    return true;
}

}  // namespace

Status Init()
{
    const SpinLock lock;
    if (g_state.m_initialized)
        return Status::AlreadyInitialized;
    g_state.m_initialized = true;
    return Status::Ok;
}

Status Create(void* target, void* replacement, void** trampoline)
{
    const SpinLock lock;
    if (!g_state.m_initialized)
        return Status::NotInitialized;
    if (!IsExecutableMemory(target) || !IsExecutableMemory(replacement))
        return Status::NotExecutable;
    if (FindRecord(target) != nullptr)
        return Status::AlreadyCreated;
    auto* t = static_cast<std::uint8_t*>(target);
    if (!InRange(t + 5, replacement))
        return Status::UnsupportedFunction;
    std::uint8_t* slot = AllocateSlot(t);
    if (slot == nullptr)
        return Status::NoMemory;
    HookRecord record{};
    if (!BuildTrampoline(t, slot, record)) {
        ReleaseSlot(slot);
        return Status::UnsupportedFunction;
    }
    if (record.m_patchAbove && !InRange(t, replacement)) {
        ReleaseSlot(slot);
        return Status::UnsupportedFunction;
    }
    if (g_state.m_count == g_state.m_capacity && !GrowList()) {
        ReleaseSlot(slot);
        return Status::NoMemory;
    }
    record.m_target = t;
    record.m_replacement = static_cast<std::uint8_t*>(replacement);
    record.m_trampoline = slot;
    if (record.m_patchAbove)
        std::memcpy(record.m_saved, t - kJumpSize, 7);
    else
        std::memcpy(record.m_saved, t, 5);
    g_state.m_hooks[g_state.m_count++] = record;
    if (trampoline != nullptr)
        *trampoline = slot;
    return Status::Ok;
}

Status Enable(void* target)
{
    return SetState(target, true);
}

Status SetState(void* target, bool on)
{
    const SpinLock lock;
    if (!g_state.m_initialized)
        return Status::NotInitialized;
    if (target == nullptr) {
        bool any = false;
        for (std::size_t i = 0; i < g_state.m_count; ++i)
            any = any || g_state.m_hooks[i].m_enabled != on;
        if (!any)
            return Status::Ok;
        SuspendOtherThreads();
        RelocateThreadIps(nullptr, on);
        Status result = Status::Ok;
        for (std::size_t i = 0; i < g_state.m_count && result == Status::Ok; ++i) {
            if (g_state.m_hooks[i].m_enabled != on)
                result = WritePatch(g_state.m_hooks[i], on);
        }
        ResumeOtherThreads();
        return result;
    }
    HookRecord* record = FindRecord(target);
    if (record == nullptr)
        return Status::NotCreated;
    if (record->m_enabled == on)
        return on ? Status::AlreadyEnabled : Status::AlreadyDisabled;
    SuspendOtherThreads();
    RelocateThreadIps(record, on);
    const Status result = WritePatch(*record, on);
    ResumeOtherThreads();
    return result;
}

}  // namespace InlineHook
