// Media endpoint: argument checks, worker threads and their end, the socket poller, pools,
// exit callbacks and the audio subsystem it brings up.
#include "CoreTestEnv.h"

#include "../src/internal/endpt_poller.h"

#include <pjmedia-audiodev/vxsnd_dev.h>

#include <pjmedia-codec.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace CoreTest;

namespace {

// No endpoint comes with this fixture, so each test creates and destroys its own.
class EndpointCreateTest : public PjlibFixture {};

TEST_F(EndpointCreateTest, ChecksArguments)
{
    pjmedia_endpt *endpt = nullptr;
    // A null factory, a null output pointer and 17 worker threads are refused with PJ_EINVAL. A
    // non-null ioqueue is answered with PJ_ENOTSUP.
    EXPECT_EQ(pjmedia_endpt_create2(nullptr, nullptr, 1, &endpt), PJ_EINVAL);
    EXPECT_EQ(pjmedia_endpt_create2(Factory(), nullptr, 1, nullptr), PJ_EINVAL);
    EXPECT_EQ(pjmedia_endpt_create2(Factory(), nullptr, 17, &endpt), PJ_EINVAL);
    int fake;
    EXPECT_EQ(pjmedia_endpt_create2(Factory(), reinterpret_cast<pj_ioqueue_t*>(&fake), 1, &endpt), PJ_ENOTSUP);
    EXPECT_EQ(pjmedia_endpt_destroy2(nullptr), PJ_EINVAL);
    // used_count of the caching pool is 0 only if every pool taken during the failed calls was
    // released.
    EXPECT_EQ(m_cp.used_count, 0u) << "failed creations leave no pool behind";
}

TEST_F(EndpointCreateTest, WorkersStartAndEndWithTheEndpoint)
{
    // The baseline is taken first, so the two workers must add exactly two threads. Index 2 is
    // past the two workers and returns null.
    const std::size_t before = ThreadCount();
    pjmedia_endpt *endpt = nullptr;
    ASSERT_EQ(pjmedia_endpt_create(Factory(), nullptr, 2, &endpt), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_endpt_get_thread_count(endpt), 2u);
    EXPECT_STREQ(pj_thread_get_name(pjmedia_endpt_get_thread(endpt, 0)), "media");
    EXPECT_EQ(pjmedia_endpt_get_thread(endpt, 2), nullptr);
    EXPECT_EQ(ThreadCount(), before + 2);
    EXPECT_EQ(pjmedia_endpt_get_pool_factory(endpt), Factory());
    EXPECT_EQ(pjmedia_endpt_get_ioqueue(endpt), nullptr);
    EXPECT_NE(pjmedia_endpt_get_codec_mgr(endpt), nullptr);
    ASSERT_EQ(pjmedia_endpt_destroy(endpt), PJ_SUCCESS);
    // Polls instead of checking once, so worker threads that finish exiting after destroy returns
    // still pass.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == before; }))
        << ThreadCount() << " threads, " << before << " before";
    EXPECT_EQ(m_cp.used_count, 0u);
}

TEST_F(EndpointCreateTest, WithoutWorkersItWarns)
{
    pjmedia_endpt *endpt = nullptr;
    // Zero workers is accepted, but a level-4 line containing "no worker thread" must be logged.
    ASSERT_EQ(pjmedia_endpt_create2(Factory(), nullptr, 0, &endpt), PJ_SUCCESS);
    std::vector<LogLine> lines = LogCapture::Take();
    bool warned = false;
    for (const LogLine& l : lines)
        warned |= l.level == 4 && l.text.find("no worker thread") != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_EQ(pjmedia_endpt_get_thread_count(endpt), 0u);
    EXPECT_EQ(pjmedia_endpt_destroy2(endpt), PJ_SUCCESS);
}

TEST_F(EndpointCreateTest, RecreationCyclesLeaveNothingBehind)
{
    const std::size_t before = ThreadCount();
    // Twenty full cycles of init, endpoint with codecs, destroy and shutdown. Afterwards the
    // thread count and pool usage must be back at the baseline.
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pjmedia_endpt *endpt = nullptr;
        ASSERT_EQ(pjmedia_endpt_create(Factory(), nullptr, 1, &endpt), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_codec_register_audio_codecs(endpt, nullptr), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_endpt_destroy(endpt), PJ_SUCCESS);
        pj_shutdown();
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == before; }))
        << ThreadCount() << " threads, " << before << " before";
    EXPECT_EQ(m_cp.used_count, 0u);
}

// A global because the callbacks are captureless lambdas converted to plain function pointers.
std::vector<int> g_exitOrder;

TEST_F(EndpointCreateTest, ExitCallbacksRunAtDestroyInOrder)
{
    g_exitOrder.clear();
    pjmedia_endpt *endpt = nullptr;
    ASSERT_EQ(pjmedia_endpt_create2(Factory(), nullptr, 0, &endpt), PJ_SUCCESS);
    // The callbacks do nothing before destroy, then run in registration order, giving {1, 2}. A
    // null callback is refused.
    ASSERT_EQ(pjmedia_endpt_atexit(endpt, [](pjmedia_endpt *) { g_exitOrder.push_back(1); }), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_endpt_atexit(endpt, [](pjmedia_endpt *) { g_exitOrder.push_back(2); }), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_endpt_atexit(endpt, nullptr), PJ_EINVAL);
    EXPECT_TRUE(g_exitOrder.empty());
    pjmedia_endpt_destroy2(endpt);
    EXPECT_EQ(g_exitOrder, (std::vector<int>{1, 2}));
}

class EndpointTest : public EndpointFixture {};

TEST_F(EndpointTest, CreatesNamedPoolsFromItsFactory)
{
    pj_pool_t *pool = pjmedia_endpt_create_pool(m_endpt, "mediaStream", 4096, 1024);
    ASSERT_NE(pool, nullptr);
    EXPECT_STREQ(pj_pool_getobjname(pool), "mediaStream");
    // The capacity must be at least the requested initial size of 4096.
    EXPECT_GE(pj_pool_get_capacity(pool), 4096u);
    pj_pool_release(pool);
}

TEST_F(EndpointTest, BringsUpTheAudioSubsystemWithoutDevices)
{
    // The built-in driver offers no devices in this mode.
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    cfg.mode = PJSUB_VXSND_NONE;
    ASSERT_EQ(pjsub_vxsnd_configure(&cfg), PJ_SUCCESS);
    // The refresh runs while NONE is configured, and no refresh follows the configure(nullptr).
    // The device list therefore stays empty.
    ASSERT_EQ(pjmedia_aud_dev_refresh(), PJ_SUCCESS);
    pjsub_vxsnd_configure(nullptr);
    EXPECT_EQ(pjmedia_aud_subsys_get_pool_factory(), Factory());
    EXPECT_EQ(pjmedia_aud_dev_count(), 0u);
    pjmedia_aud_dev_info info;
    // With no devices: the default playback lookup gives NODEFDEV, index 0 gives INVDEV, and
    // INVALID_DEV gives EINVAL.
    EXPECT_EQ(pjmedia_aud_dev_get_info(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &info), PJMEDIA_EAUD_NODEFDEV);
    EXPECT_EQ(pjmedia_aud_dev_get_info(0, &info), PJMEDIA_EAUD_INVDEV);
    EXPECT_EQ(pjmedia_aud_dev_get_info(PJMEDIA_AUD_INVALID_DEV, &info), PJ_EINVAL);
    pjmedia_endpt_destroy(m_endpt);
    m_endpt = nullptr;
    // Once the endpoint is destroyed, the subsystem is down: it has no pool factory and answers
    // EAUD_INIT.
    EXPECT_EQ(pjmedia_aud_subsys_get_pool_factory(), nullptr);
    EXPECT_EQ(pjmedia_aud_dev_get_info(0, &info), PJMEDIA_EAUD_INIT);
}

// A bound UDP socket on 127.0.0.1 with a sender aimed at it.
class UdpPair {
public:
    UdpPair()
    {
        pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &m_rx);
        pj_sock_socket(pj_AF_INET(), pj_SOCK_DGRAM(), 0, &m_tx);
        pj_sock_bind_in(m_rx, 0x7F000001, 0);
        int len = sizeof(m_addr);
        pj_sock_getsockname(m_rx, &m_addr, &len);
    }
    ~UdpPair()
    {
        pj_sock_close(m_rx);
        pj_sock_close(m_tx);
    }
    void Send(const char *text)
    {
        // strlen leaves out the terminator, so only the text itself is sent.
        pj_ssize_t size = (pj_ssize_t)strlen(text);
        pj_sock_sendto(m_tx, text, &size, 0, &m_addr, pj_sockaddr_get_len(&m_addr));
    }
    pj_sock_t Rx() const { return m_rx; }

private:
    pj_sock_t m_rx = PJ_INVALID_SOCKET;
    pj_sock_t m_tx = PJ_INVALID_SOCKET;
    pj_sockaddr m_addr;
};

// Written by the callback on a worker thread and read by the test thread, hence the atomics.
// onMediaThread starts true and can only become false. selfUnregister is -1 until an unregister is
// tried.
struct Receiver {
    pj_sock_t sock;
    std::atomic<int> packets{0};
    std::atomic<bool> onMediaThread{true};
    std::atomic<bool> inCallback{false};
    std::atomic<bool> overlap{false};
    pjmedia_endpt *endpt = nullptr;
    pjsub_poll_key *key = nullptr;
    bool unregisterInCallback = false;
    std::atomic<pj_status_t> selfUnregister{-1};
};

void OnReadable(void *user)
{
    Receiver *r = static_cast<Receiver*>(user);
    // exchange returns true only if another run of the callback is still inside, which marks
    // overlap.
    if (r->inCallback.exchange(true))
        r->overlap = true;
    if (strcmp(pj_thread_get_name(pj_thread_this()), "media") != 0)
        r->onMediaThread = false;
    char buf[64];
    // Several datagrams can be waiting for one callback, so it reads until recv stops succeeding
    // and counts every packet.
    for (;;) {
        pj_ssize_t size = sizeof(buf);
        if (pj_sock_recv(r->sock, buf, &size, 0) != PJ_SUCCESS)
            break;
        ++r->packets;
    }
    // Unregisters at most once, since after the first attempt selfUnregister is no longer -1.
    if (r->unregisterInCallback && r->selfUnregister.load() == -1)
        r->selfUnregister = pjsub_endpt_poll_unregister(r->endpt, r->key);
    // Cleared last, so the overlap check covers the whole body, including the self-unregister.
    r->inCallback = false;
}

TEST_F(EndpointTest, WorkerDeliversReadableSocketsUntilUnregistered)
{
    UdpPair udp;
    Receiver r;
    r.sock = udp.Rx();
    ASSERT_EQ(pjsub_endpt_poll_register(m_endpt, udp.Rx(), &OnReadable, &r, &r.key), PJ_SUCCESS);
    // Fifty datagrams must all be counted. Every callback must run on a thread named "media", and
    // no two may overlap.
    for (int i = 0; i < 50; ++i)
        udp.Send("rtp");
    ASSERT_TRUE(WaitUntil([&] { return r.packets.load() == 50; }));
    EXPECT_TRUE(r.onMediaThread);
    EXPECT_FALSE(r.overlap);

    ASSERT_EQ(pjsub_endpt_poll_unregister(m_endpt, r.key), PJ_SUCCESS);
    // A second unregister of the same key gives PJ_EINVALIDOP. A datagram sent afterwards must not
    // be counted within 50 ms.
    EXPECT_EQ(pjsub_endpt_poll_unregister(m_endpt, r.key), PJ_EINVALIDOP);
    udp.Send("late");
    pj_thread_sleep(50);
    EXPECT_EQ(r.packets.load(), 50) << "no callback after unregister";
}

TEST_F(EndpointTest, CallbackMayUnregisterItself)
{
    UdpPair udp;
    Receiver r;
    r.sock = udp.Rx();
    r.endpt = m_endpt;
    r.unregisterInCallback = true;
    ASSERT_EQ(pjsub_endpt_poll_register(m_endpt, udp.Rx(), &OnReadable, &r, &r.key), PJ_SUCCESS);
    udp.Send("one");
    ASSERT_TRUE(WaitUntil([&] { return r.selfUnregister.load() != -1; }));
    EXPECT_EQ(r.selfUnregister.load(), PJ_SUCCESS);
    // Read only after the self-unregister has happened, so "two" must leave the count unchanged.
    int seen = r.packets.load();
    udp.Send("two");
    pj_thread_sleep(50);
    EXPECT_EQ(r.packets.load(), seen);
}

TEST_F(EndpointTest, UnregisterWaitsForARunningCallback)
{
    UdpPair udp;
    struct Slow {
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
    } slow;
    pjsub_poll_key *key = nullptr;
    ASSERT_EQ(pjsub_endpt_poll_register(
                  m_endpt, udp.Rx(),
                  [](void *user) {
                      Slow *s = static_cast<Slow*>(user);
                      s->started = true;
                      pj_thread_sleep(100);
                      s->finished = true;
                  },
                  &slow, &key),
              PJ_SUCCESS);
    udp.Send("x");
    ASSERT_TRUE(WaitUntil([&] { return slow.started.load(); }));
    // The callback sleeps 100 ms after setting started. finished being true right after this call
    // shows unregister waited for the running callback.
    ASSERT_EQ(pjsub_endpt_poll_unregister(m_endpt, key), PJ_SUCCESS);
    EXPECT_TRUE(slow.finished.load());
}

TEST_F(EndpointTest, PollerRejectsBadArguments)
{
    pjsub_poll_key *key = nullptr;
    // The handle 3 is never used, because the null endpoint is refused with PJ_EINVAL first.
    EXPECT_EQ(pjsub_endpt_poll_register(m_endpt, PJ_INVALID_SOCKET, &OnReadable, nullptr, &key), PJ_EINVAL);
    EXPECT_EQ(pjsub_endpt_poll_register(nullptr, 3, &OnReadable, nullptr, &key), PJ_EINVAL);
    EXPECT_EQ(pjsub_endpt_poll_unregister(m_endpt, nullptr), PJ_EINVAL);
}

} // namespace
