#pragma once

#include <cstddef>

namespace NyLogV2::detail {

// Writes all bytes to the open file descriptor fd, going on after partial writes and interrupted
// calls; false when the system refuses (a full disk, a size limit) or fd is not open. Nothing is
// kept back: every record reaches the file before the call returns.
bool WriteAll(int fd, const char* data, std::size_t size);

}  // namespace NyLogV2::detail
