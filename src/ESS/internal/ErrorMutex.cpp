#include "ESS/internal/ErrorMutex.h"

namespace ESS::detail {

QRecursiveMutex& ErrorMutex()
{
    static QRecursiveMutex* const mutex = new QRecursiveMutex;
    return *mutex;
}

namespace {
// Made before main, so that the first raise never races its creation.
[[maybe_unused]] const bool g_made = (ErrorMutex(), true);
}

}  // namespace ESS::detail
