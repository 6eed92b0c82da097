#pragma once

#include <QRecursiveMutex>

namespace ESS::detail {

// The process-wide recursive error mutex: guards the hook list and every hook call, and is held
// for good by a failing assertion. Never destroyed, so threads still running at exit can use it.
QRecursiveMutex& ErrorMutex();

}  // namespace ESS::detail
