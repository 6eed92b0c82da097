// An engine stand-in for the plug-in's tests: started as "Voxmere vdiMode ppid 127.0.0.1:port", it
// connects back, echoes every control byte, and ends when the connection closes or the plug-in
// sends its disconnect command. It prints {"event":"engine",...} lines to standard output, or to the
// named pipe VX_STANDIN_EVENTS names (it inherits no descriptor of the plug-in's), and, with
// VX_STANDIN_DIR set, keeps what it received in "<dir>/engine-<pid>.bin". With VX_STANDIN_INTRUDERS
// set, two other processes try the plug-in's port first, one as user 65534 and one as this user, and
// each tells whether the plug-in closed its connection ({"event":"intruder","uid":N,"closed":true|false}).
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteAll(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// One write per line, far below the pipe's atomic size: the host's output never ends up in the middle
// of it. Without a reader of the pipe the open fails at once.
void Line(const std::string& json)
{
    const std::string line = json + "\n";
    const char* pipe = std::getenv("VX_STANDIN_EVENTS");
    const int fd = pipe != nullptr ? ::open(pipe, O_WRONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const bool written = fd >= 0 && WriteAll(fd, line.data(), line.size());
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
}

int Connect(const std::string& host, int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A child process (of user uid when not negative) connects and waits up to 5 s for the plug-in to
// close the connection without a byte.
void Intrude(const std::string& host, int port, int uid)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (uid >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(uid)) != 0 ||
                         ::setuid(static_cast<uid_t>(uid)) != 0))
            ::_exit(1);
        const int fd = Connect(host, port);
        bool closed = false;
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        if (fd >= 0 && ::poll(&p, 1, 5000) > 0)
            closed = ::read(fd, &byte, 1) == 0;
        Line("{\"event\":\"intruder\",\"uid\":" + std::to_string(::geteuid()) +
             ",\"closed\":" + (closed ? "true" : "false") + "}");
        ::_exit(0);
    }
    if (child > 0)
        ::waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const std::string address = argv[3];
    const std::size_t colon = address.find(':');
    const int port = colon == std::string::npos ? -1 : std::atoi(address.c_str() + colon + 1);
    Line("{\"event\":\"engine\",\"pid\":" + std::to_string(::getpid()) + ",\"args\":[\"" + argv[1] + "\",\"" + argv[2] +
         "\",\"" + argv[3] + "\"]}");
    if (port <= 0 || port > 65535)
        return 1;
    const std::string host = address.substr(0, colon);
    if (std::getenv("VX_STANDIN_INTRUDERS") != nullptr) {
        Intrude(host, port, 65534);
        Intrude(host, port, -1);
    }
    const int fd = Connect(host, port);
    if (fd < 0)
        return 1;
    FILE* record = nullptr;
    if (const char* dir = std::getenv("VX_STANDIN_DIR"))
        record = std::fopen((std::string(dir) + "/engine-" + std::to_string(::getpid()) + ".bin").c_str(), "wb");
    static const char kDisc[] = "TcpTranspCmd Disc";
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n <= 0)
            break;
        if (n == 17 && std::memcmp(buffer, kDisc, 17) == 0)
            break;
        if (record != nullptr) {
            std::fwrite(buffer, 1, static_cast<std::size_t>(n), record);
            std::fflush(record);
        }
        if (!WriteAll(fd, buffer, static_cast<std::size_t>(n)))
            break;
    }
    Line("{\"event\":\"engine-exit\",\"pid\":" + std::to_string(::getpid()) + "}");
    if (record != nullptr)
        std::fclose(record);
    ::close(fd);
    return 0;
}
