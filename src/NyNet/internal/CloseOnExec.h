#pragma once

namespace NyNet::detail {

// Keeps a descriptor out of processes this one starts (a started engine would otherwise hold the
// plug-in's sockets open).
void SetCloseOnExec(int fd);

}  // namespace NyNet::detail
