/*
 * Loops on write(2), stepping past each partial write, until no byte is left.
 */
#include "NyLogV2/Output/internal/FileWrite.h"

#include <cerrno>

#include <unistd.h>

namespace NyLogV2::detail {

bool WriteAll(int fd, const char* data, std::size_t size)
{
    if (fd < 0) {
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes makes no progress and would loop for ever, so it fails like any
        // error other than EINTR.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace NyLogV2::detail
