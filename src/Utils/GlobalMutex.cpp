#include "Utils/GlobalMutex.h"

namespace Utils {

QRecursiveMutex& GlobalMutex()
{
    static QRecursiveMutex* const mutex = new QRecursiveMutex;
    return *mutex;
}

namespace {
// Made during static initialisation, before any thread can race for it.
[[maybe_unused]] const QRecursiveMutex& g_madeEarly = GlobalMutex();
}  // namespace

}  // namespace Utils
