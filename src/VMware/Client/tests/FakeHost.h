#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "VMware/Shared/VdiChannelApi.h"

// A channel host in the test process: records registrations and writes, and delivers events on
// the calling thread.
namespace FakeHost {

struct Write {
    void* m_data;
    std::uint32_t m_size;
    void* m_user;
};

struct State {
    std::mutex m_mutex;
    VxChInitEventFn m_initProc = nullptr;
    VxChOpenEventFn m_openProc = nullptr;
    std::uint32_t m_initResult = 0;
    std::uint32_t m_writeResult = 0;
    std::uint32_t m_nextHandle = 100;
    std::uint32_t m_openHandle = 0;
    char m_name[CHANNEL_NAME_SIZE] = {};
    std::vector<Write> m_writes;  // not yet reported
};

State& Host();
void Reset();
CHANNEL_ENTRY_POINTS EntryPoints();
void* InitHandle();

void Connect();
void Disconnect();
void Terminate();
// One chunk of a message; total is the whole message's size.
void Chunk(const void* data, std::uint32_t size, std::uint32_t total, std::uint32_t flags,
           std::uint32_t handle = 0xFFFFFFFF);
// Cuts the message into chunks of at most chunkSize.
void Deliver(const std::vector<std::uint8_t>& message, std::uint32_t chunkSize);
// Reports the write at index of the pending list (complete or cancelled) and forgets it.
void Report(std::size_t index, bool complete);
std::size_t PendingWrites();

}  // namespace FakeHost
