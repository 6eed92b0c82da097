#include "NyNet/internal/CloseOnExec.h"

#include <fcntl.h>

#include "ESS/Assert.h"

namespace NyNet::detail {

void SetCloseOnExec(int fd)
{
    const int flags = ::fcntl(fd, F_GETFD);
    ESS_ASSERT(flags != -1);
    ESS_ASSERT(::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != -1);
}

}  // namespace NyNet::detail
