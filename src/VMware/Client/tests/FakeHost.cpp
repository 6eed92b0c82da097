/*
 * Implements the fake host's entry points as plain functions over one global State. Init records
 * the channel name and the init-event procedure. Open hands out handles counting up from 100 and
 * records the open-event procedure. WriteFn queues writes instead of finishing them. Tests drive
 * the plug-in by calling the recorded procedures directly through Connect, Chunk, Deliver and
 * Report, so each event runs on the calling thread. Reset replaces the whole State. A non-zero
 * m_initResult or m_writeResult is returned in place of the work.
 */
#include "FakeHost.h"

#include <algorithm>
#include <cstring>

namespace FakeHost {

namespace {

// A pointer, so Reset can replace the whole State.
State* g_state = new State;
// Only its address is used, as the init handle.
int g_initHandleTarget = 0;

std::uint32_t Init(void** initHandle, CHANNEL_DEF* channels, int32_t count, uint32_t, VxChInitEventFn proc)
{
    State& s = Host();
    if (s.m_initResult != 0)
        return s.m_initResult;
    // The plug-in must register exactly one channel.
    if (count != 1)
        return VXCH_RC_BAD_ARGUMENT;
    // Copies the full 8-byte field, so a 7-character name keeps its terminating 0.
    std::memcpy(s.m_name, channels[0].name, CHANNEL_NAME_SIZE);
    *initHandle = InitHandle();
    s.m_initProc = proc;
    // Events during the registration are ignored by the plug-in.
    proc(*initHandle, CHANNEL_EVENT_INITIALIZED, nullptr, 0);
    return 0;
}

std::uint32_t Open(void* initHandle, std::uint32_t* openHandle, char*, VxChOpenEventFn proc)
{
    State& s = Host();
    if (initHandle != InitHandle())
        return VXCH_RC_BAD_INIT_HANDLE;
    // Each open gets a new handle: 100, then 101, and so on.
    s.m_openHandle = s.m_nextHandle++;
    *openHandle = s.m_openHandle;
    s.m_openProc = proc;
    return 0;
}

std::uint32_t Close(std::uint32_t) { return 0; }

std::uint32_t WriteFn(std::uint32_t handle, void* data, std::uint32_t size, void* user)
{
    State& s = Host();
    // Writes come from the transport thread while the test thread reads and reports.
    std::lock_guard<std::mutex> lock(s.m_mutex);
    if (s.m_writeResult != 0)
        return s.m_writeResult;
    // Handle 0 means no channel is open, which is what Disconnect leaves.
    if (handle != s.m_openHandle || handle == 0)
        return VXCH_RC_BAD_OPEN_HANDLE;
    // Stores the caller's data pointer, not a copy.
    s.m_writes.push_back(Write{data, size, user});
    return 0;
}

}  // namespace

State& Host() { return *g_state; }

void Reset()
{
    delete g_state;
    g_state = new State;
}

void* InitHandle() { return &g_initHandleTarget; }

CHANNEL_ENTRY_POINTS EntryPoints()
{
    CHANNEL_ENTRY_POINTS ep{};
    ep.size = sizeof(ep);
    ep.VirtualChannelInit = &Init;
    ep.VirtualChannelOpen = &Open;
    ep.VirtualChannelClose = &Close;
    ep.VirtualChannelWrite = &WriteFn;
    return ep;
}

void Connect()
{
    static char server[] = "vchost-desktop";
    Host().m_initProc(InitHandle(), CHANNEL_EVENT_CONNECTED, server, sizeof(server));
}

void Disconnect()
{
    Host().m_initProc(InitHandle(), CHANNEL_EVENT_DISCONNECTED, nullptr, 0);
    // Later writes fail with VXCH_RC_BAD_OPEN_HANDLE until the next open.
    Host().m_openHandle = 0;
}

void Terminate() { Host().m_initProc(InitHandle(), CHANNEL_EVENT_TERMINATED, nullptr, 0); }

void Chunk(const void* data, std::uint32_t size, std::uint32_t total, std::uint32_t flags, std::uint32_t handle)
{
    State& s = Host();
    // The buffer is gone right after the call, as a host's would be.
    std::vector<std::uint8_t> copy;
    // Reserves at least one byte, so even a zero-length chunk has storage to point at.
    copy.reserve(size + 1);
    if (data != nullptr)
        copy.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    // The default 0xFFFFFFFF means the current open handle. Any other value, such as 77, is passed
    // through unchanged.
    s.m_openProc(handle == 0xFFFFFFFF ? s.m_openHandle : handle, CHANNEL_EVENT_DATA_RECEIVED,
                 data == nullptr ? nullptr : copy.data(), size, total, flags);
}

void Deliver(const std::vector<std::uint8_t>& message, std::uint32_t chunkSize)
{
    const auto total = static_cast<std::uint32_t>(message.size());
    // For example, 1600 bytes in chunks of 1599 gives 1599 bytes with FIRST, then 1 byte with
    // LAST.
    for (std::uint32_t at = 0; at < total; at += chunkSize) {
        const std::uint32_t n = std::min(chunkSize, total - at);
        std::uint32_t flags = 0;
        if (at == 0)
            flags |= CHANNEL_FLAG_FIRST;
        if (at + n == total)
            flags |= CHANNEL_FLAG_LAST;
        Chunk(message.data() + at, n, total, flags);
    }
}

void Report(std::size_t index, bool complete)
{
    State& s = Host();
    Write w;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        // at() throws when the index is past the pending list.
        w = s.m_writes.at(index);
        s.m_writes.erase(s.m_writes.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // The write's user pointer is handed back as the data, and its size serves as both length and
    // total.
    s.m_openProc(s.m_openHandle, complete ? CHANNEL_EVENT_WRITE_COMPLETE : CHANNEL_EVENT_WRITE_CANCELLED, w.m_user,
                 w.m_size, w.m_size, 0);
}

std::size_t PendingWrites()
{
    std::lock_guard<std::mutex> lock(Host().m_mutex);
    return Host().m_writes.size();
}

}  // namespace FakeHost
