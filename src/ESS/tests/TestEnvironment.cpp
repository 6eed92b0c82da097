// What the program's upper layers give the error system, in the small: the main thread's name
// (the utilities' thread registry) and a stack trace (the platform layer's walker, whose own traces
// its tests check). A fixed trace shows that errors carry what the walker gives.
#include "ESS/tests/TestEnvironment.h"

#include "Platform/Base/StackTrace.h"
#include "Platform/Base/ThreadId.h"
#include "Platform/Base/ThreadNameTable.h"

namespace EssTest {

const char* const kStackTrace = "EssTest::Frame\nmain\n";
std::atomic<int> g_descriptions{0};

namespace {

[[maybe_unused]] const bool g_ready = [] {
    Platform::AddThreadName(Platform::GetCurrentThreadId(), "main");
    static const Platform::StackTraceSource kSource{
        [](Platform::StackAddresses& out) { out = {1, 2}; },
        [](const Platform::StackAddresses&, std::string& out) {
            ++g_descriptions;
            out = kStackTrace;
        }};
    Platform::SetStackTraceSource(&kSource);
    return true;
}();

}  // namespace

}  // namespace EssTest
