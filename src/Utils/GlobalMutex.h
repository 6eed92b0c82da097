#pragma once

#include <QRecursiveMutex>

namespace Utils {

// The process-wide recursive mutex shared by the Qt message-handler chain, console output and the
// DTMF detector. Made on first use and never destroyed, so a Qt message written while static
// objects are being destroyed still finds it.
QRecursiveMutex& GlobalMutex();

}  // namespace Utils
