// Pieces of the tests against independent RTP peers: a child process in its own process group
// (stopped and reaped by its owner), a temporary folder, a check that a child has bound its UDP
// port, and a transport wrapper that counts the RTP packets the stream has been handed.
#pragma once

#include "StreamTestAudio.h"
#include "StreamTestEnv.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace StreamTest {

// Tones sent to and by the peers: -10 dBFS peak, -13 dBFS RMS.
constexpr double kTonePeakDb = -10;
constexpr double kToneRmsDb = -13.01;

// What a peer program may take to start (bind its ports, say it is ready, send its first packet)
// or to end after its work: well under a second on an idle machine, seconds on a loaded one.
constexpr int kPeerStartMs = 30000;

// Checks a mono signal after its first `skip` samples: at least minSeconds of it, the tone's
// frequency, purity and RMS level, and no 10 ms of silence anywhere.
inline void ExpectTone(const Samples& all, unsigned rate, std::size_t skip, double freq, double rmsDb,
                       double levelTolDb, double minSeconds)
{
    ASSERT_GT(all.size(), skip + static_cast<std::size_t>(minSeconds * rate)) << "too little audio";
    Samples s(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
    EXPECT_NEAR(ZeroCrossingHz(s, rate), freq, 10);
    EXPECT_GT(ToneShare(s, freq, rate), 0.95);
    EXPECT_NEAR(RmsDb(s), rmsDb, levelTolDb);
    EXPECT_EQ(LongestQuietRun(s, rate / 100, -40), 0u);
}

// Full path of an executable on PATH, or empty.
inline std::string FindTool(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// gst-launch-1.0 (the full path gst) -q -e and the pipeline's words.
inline std::vector<std::string> GstLaunchArgs(const std::string& gst, const std::string& pipeline)
{
    std::vector<std::string> argv = {gst, "-q", "-e"};
    std::istringstream in(pipeline);
    for (std::string word; in >> word;)
        argv.push_back(word);
    return argv;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pjsub-interop-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Ok() const { return !m_path.empty(); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// A child process with stdout and stderr in a log file. The destructor interrupts it, waits a
// little, then kills its whole process group.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess() { Stop(/*graceMs=*/2000); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Runs argv under coreutils' timeout when it is there, so that a peer never outlives the
    // test by long even when the test program dies. In the foreground mode timeout passes a
    // SIGINT to the peer only; otherwise it signals the whole group again, and a GStreamer
    // pipeline interrupted twice stops without finishing its files.
    bool Start(std::vector<std::string> argv, const std::string& logPath)
    {
        m_logPath = logPath;
        const std::string timeout = FindTool("timeout");
        if (!timeout.empty())
            argv.insert(argv.begin(), {timeout, "--foreground", "-k", "5", "30"});
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_init(&attr);
        posix_spawnattr_setpgroup(&attr, 0);
        // The test program may block or ignore signals the child needs.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        if (rc != 0)
            return false;
        m_pid = pid;
        return true;
    }

    bool Running()
    {
        return m_pid > 0 && !Reap(/*block=*/false);
    }

    // SIGINT (a GStreamer pipeline run with -e then finishes its files), then waits up to
    // graceMs; a child still there is killed with its group. True when it ended by itself.
    bool Stop(int graceMs)
    {
        if (m_pid <= 0)
            return true;
        ::kill(m_pid, SIGINT);
        return WaitExit(graceMs);
    }

    // Waits up to timeoutMs for the child to end; kills the group when it does not.
    bool WaitExit(int timeoutMs)
    {
        if (m_pid <= 0)
            return true;
        bool ended = WaitUntil([&] { return Reap(/*block=*/false); }, timeoutMs);
        if (!ended) {
            ::kill(-m_pid, SIGKILL);
            Reap(/*block=*/true);
        }
        return ended;
    }

    int ExitStatus() const { return m_status; }

    std::string Log() const
    {
        std::ifstream in(m_logPath);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // True once the child is gone (and reaped).
    bool Reap(bool block)
    {
        if (m_pid <= 0)
            return true;
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
        if (r == m_pid || (r < 0 && errno == ECHILD)) {
            // Anything the child left in its group goes too.
            ::kill(-m_pid, SIGKILL);
            m_status = status;
            m_pid = -1;
            return true;
        }
        return false;
    }

    pid_t m_pid = -1;
    int m_status = -1;
    std::string m_logPath;
};

// True when some socket of this host is bound to UDP port `port` (IPv4).
inline bool UdpPortBound(std::uint16_t port)
{
    std::ifstream in("/proc/net/udp");
    std::string line;
    char needle[8];
    std::snprintf(needle, sizeof(needle), ":%04X ", port);
    std::getline(in, line);
    while (std::getline(in, line)) {
        // "  sl  local_address rem_address ..." : the local address is the second field.
        std::istringstream fields(line);
        std::string slot, local;
        fields >> slot >> local;
        if ((local + " ").find(needle) != std::string::npos)
            return true;
    }
    return false;
}

// Wraps a transport: the stream attaches through it, and every RTP packet handed to the stream
// is counted once the stream's callback has returned.
class CountingTransport {
public:
    explicit CountingTransport(pjmedia_transport* inner) : m_inner(inner)
    {
        static pjmedia_transport_op op = {&GetInfo, &Attach, &Detach, &SendRtp, &SendRtcp, &Destroy};
        std::memset(&m_base, 0, sizeof(m_base));
        std::snprintf(m_base.name, sizeof(m_base.name), "counting");
        m_base.type = PJMEDIA_TRANSPORT_TYPE_USER;
        m_base.op = &op;
        m_base.user_data = this;
    }
    pjmedia_transport* Get() { return &m_base; }
    unsigned RtpDelivered() const { return m_rtp.load(); }

private:
    static CountingTransport* Self(pjmedia_transport* tp) { return static_cast<CountingTransport*>(tp->user_data); }
    static pj_status_t GetInfo(pjmedia_transport* tp, pjmedia_transport_info* info)
    {
        return pjmedia_transport_get_info(Self(tp)->m_inner, info);
    }
    static pj_status_t Attach(pjmedia_transport* tp, void* user, const pj_sockaddr_t* rem, const pj_sockaddr_t* rtcp,
                              unsigned len, pjmedia_transport_rx_cb rtpCb, pjmedia_transport_rx_cb rtcpCb)
    {
        CountingTransport* self = Self(tp);
        self->m_user = user;
        self->m_rtpCb = rtpCb;
        self->m_rtcpCb = rtcpCb;
        return pjmedia_transport_attach(self->m_inner, self, rem, rtcp, len, &OnRtp, &OnRtcp);
    }
    static void Detach(pjmedia_transport* tp, void*)
    {
        pjmedia_transport_detach(Self(tp)->m_inner, Self(tp));
    }
    static pj_status_t SendRtp(pjmedia_transport* tp, const void* pkt, pj_size_t size)
    {
        return pjmedia_transport_send_rtp(Self(tp)->m_inner, pkt, size);
    }
    static pj_status_t SendRtcp(pjmedia_transport* tp, const void* pkt, pj_size_t size)
    {
        return pjmedia_transport_send_rtcp(Self(tp)->m_inner, pkt, size);
    }
    static pj_status_t Destroy(pjmedia_transport*) { return PJ_SUCCESS; }   // the inner one is closed by its owner
    static void OnRtp(void* user, void* pkt, pj_ssize_t size)
    {
        auto* self = static_cast<CountingTransport*>(user);
        self->m_rtpCb(self->m_user, pkt, size);
        ++self->m_rtp;
    }
    static void OnRtcp(void* user, void* pkt, pj_ssize_t size)
    {
        auto* self = static_cast<CountingTransport*>(user);
        if (self->m_rtcpCb)
            self->m_rtcpCb(self->m_user, pkt, size);
    }

    pjmedia_transport m_base;
    pjmedia_transport* m_inner;
    void* m_user = nullptr;
    pjmedia_transport_rx_cb m_rtpCb = nullptr;
    pjmedia_transport_rx_cb m_rtcpCb = nullptr;
    std::atomic<unsigned> m_rtp{0};
};

} // namespace StreamTest
