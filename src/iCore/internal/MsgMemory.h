#pragma once

#include <cstddef>

namespace iCore::detail {

// Memory of messages. A message is made on the posting thread and deleted on the loop thread, so
// with plain malloc every message would cost both threads a lock on the poster's arena. Small
// blocks (up to 256 bytes) are kept instead: each thread keeps the blocks it freed and hands them
// on to a shared pool in batches, from which any thread takes them back in batches. Larger blocks
// come from the heap. Any block may be freed on any thread; size must be the size it was
// allocated with.
void* AllocateMsgMemory(std::size_t size);
void FreeMsgMemory(void* p, std::size_t size) noexcept;

// Off: every block comes from the heap and goes back to it, so that a test sees what else a burst
// of messages leaves (blocks kept so far stay kept).
void SetMsgMemoryKeepsBlocksForTest(bool keep);

}  // namespace iCore::detail
