#include "PjOpus/JbProxy.h"

#include "NyLogV2/LogRoot.h"
#include "Platform/Base/testing/FatalEnd.h"

#include <pjlib.h>
#include <pjmedia.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Heap allocations of this test program, counted while a test asks for it.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

namespace {
void* Counted(std::size_t size, std::size_t align = 0)
{
    if (g_counting)
        ++g_allocations;
    size = size ? size : 1;
    return align ? std::aligned_alloc(align, (size + align - 1) / align * align) : std::malloc(size);
}
void* CountedOrThrow(std::size_t size, std::size_t align = 0)
{
    if (void* p = Counted(size, align))
        return p;
    throw std::bad_alloc();
}
}  // namespace

// Every form of the global allocation functions, so that none is left to the sanitizer's own.
void* operator new(std::size_t n) { return CountedOrThrow(n); }
void* operator new[](std::size_t n) { return CountedOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Counted(n); }
void* operator new(std::size_t n, std::align_val_t a) { return CountedOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return CountedOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Counted(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return Counted(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr unsigned kFrameSize = 100;

class JbProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_log_set_level(1);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        m_pool = pj_pool_create(&m_cp.factory, "jb", 4000, 4000, nullptr);
        pj_str_t name = pj_str(const_cast<char*>("jb"));
        ASSERT_EQ(pjmedia_jbuf_create(m_pool, &name, kFrameSize, 20, 25, &m_jb), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_jbuf_set_adaptive(m_jb, 0, 1, 20), PJ_SUCCESS);
    }
    void TearDown() override
    {
        pjmedia_jbuf_destroy(m_jb);
        pj_pool_release(m_pool);
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }

    void Put(int seq)
    {
        unsigned char data[kFrameSize];
        std::memset(data, seq & 0xFF, sizeof(data));
        pj_bool_t discarded = PJ_FALSE;
        pjmedia_jbuf_put_frame3(m_jb, data, 10 + seq % 50, static_cast<pj_uint32_t>(seq) << 8, seq,
                                static_cast<pj_uint32_t>(seq * 320), &discarded);
    }

    // The answer's type and sequence number (-1 when not written).
    std::pair<int, int> Get(PjOpus::JbProxy& proxy)
    {
        CodecExtJbGet g = {};
        g.codec = reinterpret_cast<pjmedia_codec*>(this);
        g.jb = m_jb;
        g.buf = m_buf;
        g.seq = -1;
        proxy.Get(g);
        if (g.frame_type == PJMEDIA_JB_NORMAL_FRAME) {
            EXPECT_EQ(g.size, 10u + static_cast<unsigned>(g.seq) % 50);
            EXPECT_EQ(m_buf[0], g.seq & 0xFF);
            EXPECT_EQ(g.bit_info, static_cast<pj_uint32_t>(g.seq) << 8);
        }
        return {g.frame_type, g.seq};
    }

    static PjOpus::OpusCodecConfig Config(int preCache, int lostN = 0)
    {
        PjOpus::OpusCodecConfig c;
        c.m_jbWrapPreCache = preCache;
        c.m_jbWrapLostN = lostN;
        return c;
    }

    pj_caching_pool m_cp;
    pj_pool_t* m_pool = nullptr;
    pjmedia_jbuf* m_jb = nullptr;
    unsigned char m_buf[kFrameSize] = {};
};

// With pre-cache N each answer is the frame the buffer gave N - 1 calls earlier; the first N - 1
// calls answer a prefetch frame.
class JbProxyPreCache : public JbProxyTest, public ::testing::WithParamInterface<int> {};

TEST_P(JbProxyPreCache, HandsFramesOutPreCacheMinusOneCallsLater)
{
    const int n = GetParam();
    PjOpus::JbProxy proxy(NyLogV2::LogRoot::RootLog(), Config(n));
    for (int seq = 0; seq < 10; ++seq)
        Put(seq);
    for (int call = 0; call < 8; ++call) {
        const auto [type, seq] = Get(proxy);
        if (call < n - 1) {
            EXPECT_EQ(type, PJMEDIA_JB_ZERO_PREFETCH_FRAME) << call;
            EXPECT_EQ(seq, -1);
        } else {
            EXPECT_EQ(type, PJMEDIA_JB_NORMAL_FRAME) << call;
            EXPECT_EQ(seq, call - (n - 1));
        }
        const PjOpus::JbPeekResult peek = proxy.Peek(m_jb);
        if (n == 1) {
            EXPECT_EQ(peek.m_type, PJMEDIA_JB_ZERO_PREFETCH_FRAME);
        } else if (call >= n - 2) {
            EXPECT_EQ(peek.m_type, PJMEDIA_JB_NORMAL_FRAME) << call;
            EXPECT_EQ(peek.m_seq, call - (n - 2));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, JbProxyPreCache, ::testing::Values(1, 2, 3));

TEST_F(JbProxyTest, PeekAfterAMissingFrameShowsItsSuccessor)
{
    PjOpus::JbProxy proxy(NyLogV2::LogRoot::RootLog(), Config(2));
    for (int seq : {0, 1, 3, 4})
        Put(seq);
    EXPECT_EQ(Get(proxy).first, PJMEDIA_JB_ZERO_PREFETCH_FRAME);
    EXPECT_EQ(Get(proxy), std::make_pair(int(PJMEDIA_JB_NORMAL_FRAME), 0));
    EXPECT_EQ(Get(proxy), std::make_pair(int(PJMEDIA_JB_NORMAL_FRAME), 1));
    EXPECT_EQ(Get(proxy).first, PJMEDIA_JB_MISSING_FRAME);
    const PjOpus::JbPeekResult peek = proxy.Peek(m_jb);
    EXPECT_EQ(peek.m_type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(peek.m_seq, 3);
    ASSERT_NE(peek.m_data, nullptr);
    EXPECT_EQ(static_cast<const unsigned char*>(peek.m_data)[0], 3);
    EXPECT_EQ(peek.m_size, 13u);
}

TEST_F(JbProxyTest, LostNReportsEveryThirdNormalFrameAsMissing)
{
    PjOpus::JbProxy proxy(NyLogV2::LogRoot::RootLog(), Config(2, 3));
    for (int seq = 0; seq < 12; ++seq)
        Put(seq);
    Get(proxy);
    std::vector<int> missing;
    for (int call = 0; call < 9; ++call) {
        CodecExtJbGet g = {};
        g.codec = reinterpret_cast<pjmedia_codec*>(this);
        g.jb = m_jb;
        g.buf = m_buf;
        proxy.Get(g);
        if (g.frame_type == PJMEDIA_JB_MISSING_FRAME) {
            missing.push_back(g.seq);
            EXPECT_EQ(m_buf[0], g.seq & 0xFF);  // the bytes are still copied
        }
    }
    EXPECT_EQ(missing, (std::vector<int>{2, 5, 8}));
}

TEST_F(JbProxyTest, WithoutProxyThePeekAsksTheBuffer)
{
    PjOpus::JbProxy proxy(NyLogV2::LogRoot::RootLog(), Config(0));
    Put(0);
    Put(1);
    EXPECT_EQ(Get(proxy), std::make_pair(int(PJMEDIA_JB_NORMAL_FRAME), 0));
    const PjOpus::JbPeekResult peek = proxy.Peek(m_jb);
    EXPECT_EQ(peek.m_type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(peek.m_seq, 1);
}

TEST_F(JbProxyTest, RunningProxyTakesNothingFromTheHeap)
{
    PjOpus::JbProxy proxy(NyLogV2::LogRoot::RootLog(), Config(3));
    for (int seq = 0; seq < 4; ++seq)
        Put(seq);
    for (int i = 0; i < 4; ++i)
        Get(proxy);
    g_allocations = 0;
    g_counting = true;
    for (int seq = 4; seq < 400; ++seq) {
        Put(seq);
        Get(proxy);
        proxy.Peek(m_jb);
    }
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

TEST(RawMemPool, BlocksReturnAndStatusShowsThePeak)
{
    Utils::RawMemPool pool(64, 1, true);
    EXPECT_EQ(pool.StatusText(), "curr 0; max 0; size N/A");
    {
        Utils::RawMemPool::Block a = pool.AllocBlock();
        Utils::RawMemPool::Block b = pool.AllocBlock();
        std::memset(a.Data(), 1, 64);
        std::memset(b.Data(), 2, 64);
        EXPECT_EQ(a.Data()[63], 1);
    }
    Utils::RawMemPool::Block c = pool.AllocBlock();
    const std::string status = pool.StatusText();
    EXPECT_EQ(status.rfind("curr 1; max 2; size ", 0), 0u) << status;
}

TEST(RawMemPoolDeathTest, BlockStillOutWhenThePoolEndsIsALeak)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The fatal end of an assertion, not the exit that follows the statement.
    EXPECT_EXIT(
        {
            auto pool = std::make_unique<Utils::RawMemPool>(32, 1, true);
            Utils::RawMemPool::Block kept = pool->AllocBlock();
            pool.reset();
            std::exit(3);
        },
        PlatformTest::FatalEnd(), "leaks: 1");
}

}  // namespace
