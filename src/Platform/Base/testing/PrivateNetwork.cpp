// Linked into the test programs that bind the engine's fixed UDP ports or run the engine with
// streams: before anything else runs, the process moves into a network namespace of its own with
// its loopback up, so another program on the machine holding those ports changes nothing. Child
// processes (the engine, the GStreamer and ffmpeg peers) inherit it; the sound server's socket is
// a file, which a network namespace does not hide. Where no namespace can be made, every test of
// the program is skipped and says why, unless the program runs as root: there the namespace is
// expected (a container without the right to make one), so every test fails instead of passing
// unrun.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Why the process is not in a namespace of its own; empty when it is.
std::string& Failure()
{
    static std::string text;
    return text;
}

std::string Why(const char* step)
{
    return std::string(step) + ": " + std::strerror(errno);
}

std::string EnterPrivateNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return Why("unshare(CLONE_NEWNET)");
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Why("socket");
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string failure;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        failure = Why("reading the loopback's flags");
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            failure = Why("bringing the loopback up");
    }
    ::close(fd);
    return failure;
}

// Before every other initialiser of the program, as one of them may start a thread, which would
// stay in the machine's namespace.
__attribute__((constructor(101))) void EnterAtStart()
{
    Failure() = EnterPrivateNetwork();
}

constexpr const char* kWhy = "this program's tests use the engine's fixed UDP ports and run only in a network "
                             "namespace of their own, which could not be made (";

void SkipTest()
{
    GTEST_SKIP() << kWhy << Failure() << "; it needs root)";
}

void FailTest()
{
    FAIL() << kWhy << Failure() << ", though running as root: the process lacks CAP_SYS_ADMIN)";
}

// Marks each test skipped, or failed when running as root, before its body runs.
class StopEveryTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (::geteuid() == 0)
            FailTest();
        else
            SkipTest();
    }
};

const bool g_stopping = [] {
    if (Failure().empty())
        return false;
    ::testing::UnitTest::GetInstance()->listeners().Append(new StopEveryTest);
    return true;
}();

}  // namespace
