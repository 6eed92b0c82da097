// Jitter buffer: the worked examples of the stream's configuration (20 ms frames, 25 slots,
// prefetch 0 / min 1 / max 20, 160-byte slots) and the API's argument checks.
#include <pjmedia/jbuf.h>
#include <pj/errno.h>
#include <pj/pool.h>
#include <pj/types.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr unsigned kFrameSize = 160;
constexpr unsigned kPtime = 20;
constexpr unsigned kMaxCount = 25;

struct Got {
    char type = -1;
    pj_size_t size = 12345;
    pj_uint32_t bitInfo = 0xDEAD;
    pj_uint32_t ts = 0xBEEF;
    int seq = -7;
    std::array<unsigned char, kFrameSize> bytes{};
};

class JbufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        pj_caching_pool_init(&m_cp, nullptr, 0);
        m_pool = pj_pool_create(&m_cp.factory, "jbuftest", 4096, 4096, nullptr);
        ASSERT_NE(m_pool, nullptr);
        pj_str_t name = {const_cast<char*>("jbtest"), 6};
        ASSERT_EQ(pjmedia_jbuf_create(m_pool, &name, kFrameSize, kPtime, kMaxCount, &m_jb), PJ_SUCCESS);
        // The stream's setting.
        ASSERT_EQ(pjmedia_jbuf_set_adaptive(m_jb, 0, 1, kMaxCount * 4 / 5), PJ_SUCCESS);
    }

    void TearDown() override
    {
        if (m_jb)
            pjmedia_jbuf_destroy(m_jb);
        pj_pool_release(m_pool);
        pj_caching_pool_destroy(&m_cp);
        pj_shutdown();
    }

    // Frame content that tells frames apart: every byte is the low byte of seq.
    static std::vector<unsigned char> Content(int seq, std::size_t size = kFrameSize)
    {
        return std::vector<unsigned char>(size, static_cast<unsigned char>(seq));
    }

    bool Put(int seq, pj_uint32_t bitInfo = 0)
    {
        auto frame = Content(seq);
        pj_bool_t discarded = PJ_TRUE;
        pjmedia_jbuf_put_frame3(m_jb, frame.data(), frame.size(), bitInfo, seq,
                                static_cast<pj_uint32_t>(seq) * 160, &discarded);
        return discarded == PJ_FALSE;
    }

    Got Get()
    {
        Got got;
        pjmedia_jbuf_get_frame3(m_jb, got.bytes.data(), &got.size, &got.type, &got.bitInfo, &got.ts, &got.seq);
        return got;
    }

    pjmedia_jb_state State()
    {
        pjmedia_jb_state state;
        EXPECT_EQ(pjmedia_jbuf_get_state(m_jb, &state), PJ_SUCCESS);
        return state;
    }

    pj_caching_pool m_cp{};
    pj_pool_t* m_pool = nullptr;
    pjmedia_jbuf* m_jb = nullptr;
};

void ExpectUntouchedOutputs(const Got& got)
{
    EXPECT_EQ(got.bitInfo, 0xDEADu);
    EXPECT_EQ(got.ts, 0xBEEFu);
    EXPECT_EQ(got.seq, -7);
}

// J1: the buffer starts in prefetch; after the first put it never prefetches again.
TEST_F(JbufTest, GetsBeforeFirstPutArePrefetchAndLaterOnesEmpty)
{
    for (unsigned i = 1; i <= 3; ++i) {
        Got got = Get();
        EXPECT_EQ(got.type, PJMEDIA_JB_ZERO_PREFETCH_FRAME);
        EXPECT_EQ(got.size, 0u);
        ExpectUntouchedOutputs(got);
        EXPECT_EQ(State().empty, i);
        EXPECT_EQ(State().size, 0u);
    }

    ASSERT_TRUE(Put(100));
    EXPECT_EQ(Get().type, PJMEDIA_JB_NORMAL_FRAME);
    for (int i = 0; i < 5; ++i) {
        Got got = Get();
        EXPECT_EQ(got.type, PJMEDIA_JB_ZERO_EMPTY_FRAME);
        ExpectUntouchedOutputs(got);
    }
    EXPECT_EQ(State().empty, 8u);
}

// J2
TEST_F(JbufTest, FramesComeOutInOrderWithTheirBytesAndBitInfo)
{
    ASSERT_TRUE(Put(100, 0x11));
    ASSERT_TRUE(Put(101, 0x22));

    Got first = Get();
    EXPECT_EQ(first.type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(first.seq, 100);
    EXPECT_EQ(first.size, kFrameSize);
    EXPECT_EQ(first.bitInfo, 0x11u);
    EXPECT_EQ(first.ts, 16000u);
    EXPECT_EQ(std::vector<unsigned char>(first.bytes.begin(), first.bytes.end()), Content(100));

    Got second = Get();
    EXPECT_EQ(second.type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(second.seq, 101);
    EXPECT_EQ(second.bitInfo, 0x22u);
    EXPECT_EQ(second.bytes[0], 101);

    Got empty = Get();
    EXPECT_EQ(empty.type, PJMEDIA_JB_ZERO_EMPTY_FRAME);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.bytes, (std::array<unsigned char, kFrameSize>{}));
}

// J3
TEST_F(JbufTest, HoleComesOutAsMissingFrame)
{
    ASSERT_TRUE(Put(100));
    ASSERT_TRUE(Put(102));

    EXPECT_EQ(Get().seq, 100);
    Got hole = Get();
    EXPECT_EQ(hole.type, PJMEDIA_JB_MISSING_FRAME);
    EXPECT_EQ(hole.seq, 101);
    EXPECT_EQ(hole.size, 0u);
    EXPECT_EQ(State().lost, 1u);
    Got last = Get();
    EXPECT_EQ(last.type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(last.seq, 102);
}

// J4
TEST_F(JbufTest, LateFrameIsRefusedAndFarOlderOneRestarts)
{
    for (int seq = 100; seq < 110; ++seq) {
        ASSERT_TRUE(Put(seq));
        ASSERT_EQ(Get().seq, seq);
    }
    const unsigned discardBefore = State().discard;

    EXPECT_FALSE(Put(105));
    EXPECT_EQ(State().discard, discardBefore + 1);
    EXPECT_EQ(State().size, 0u);

    EXPECT_TRUE(Put(9));
    Got got = Get();
    EXPECT_EQ(got.type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(got.seq, 9);
}

// J5
TEST_F(JbufTest, DuplicateIsRefusedAndCounted)
{
    EXPECT_TRUE(Put(100));
    EXPECT_FALSE(Put(100));
    EXPECT_EQ(State().discard, 1u);
    EXPECT_EQ(State().size, 1u);
}

// J6: an overflowing put removes no more than the frames in use.
TEST_F(JbufTest, OverflowingPutEmptiesTheBufferAndBecomesTheOrigin)
{
    ASSERT_TRUE(Put(100));
    EXPECT_TRUE(Put(130));
    EXPECT_EQ(State().discard, 1u);
    EXPECT_EQ(State().size, 1u);
    Got got = Get();
    EXPECT_EQ(got.type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(got.seq, 130);
}

TEST_F(JbufTest, OverflowKeepsTheNewestFramesThatFit)
{
    for (int seq = 100; seq < 110; ++seq)
        ASSERT_TRUE(Put(seq));
    // 127 - 25 + 1 = 103 becomes the oldest slot: 100..102 go.
    EXPECT_TRUE(Put(127));
    EXPECT_EQ(State().discard, 3u);
    EXPECT_EQ(Get().seq, 103);
}

// J7
TEST_F(JbufTest, FarJumpResetsTheRing)
{
    ASSERT_TRUE(Put(100));
    ASSERT_TRUE(Put(101));
    EXPECT_TRUE(Put(4000));
    EXPECT_EQ(State().size, 1u);
    EXPECT_EQ(State().discard, 0u);
    EXPECT_EQ(Get().seq, 4000);
}

// J8
TEST_F(JbufTest, PrefetchHoldsFramesBackUntilEnoughArePresent)
{
    ASSERT_EQ(pjmedia_jbuf_set_adaptive(m_jb, 3, 1, 20), PJ_SUCCESS);

    EXPECT_EQ(Get().type, PJMEDIA_JB_ZERO_PREFETCH_FRAME);
    ASSERT_TRUE(Put(100));
    EXPECT_EQ(Get().type, PJMEDIA_JB_ZERO_PREFETCH_FRAME);
    ASSERT_TRUE(Put(101));
    EXPECT_EQ(Get().type, PJMEDIA_JB_ZERO_PREFETCH_FRAME);
    ASSERT_TRUE(Put(102));
    EXPECT_EQ(Get().seq, 100);
    EXPECT_EQ(Get().seq, 101);
    EXPECT_EQ(Get().seq, 102);

    EXPECT_EQ(Get().type, PJMEDIA_JB_ZERO_EMPTY_FRAME);
    ASSERT_TRUE(Put(103));
    EXPECT_EQ(Get().type, PJMEDIA_JB_ZERO_PREFETCH_FRAME);
    EXPECT_EQ(State().prefetch, 3u);
}

// Drives the buffer into adaptation with five frames more than the burst level of 1: a run of
// six puts, then alternating get/put until the tenth put/get switch (a get).
class JbufDiscardTest : public JbufTest {
protected:
    void SetUp() override
    {
        JbufTest::SetUp();
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(Put(m_next++));
        for (int i = 0; i < 4; ++i) {
            Get();
            ASSERT_TRUE(Put(m_next++));
        }
        Get();
        ASSERT_EQ(State().burst, 1u);
        ASSERT_EQ(State().size, 5u);
    }

    int m_next = 1000;
};

// J10: the discard distance follows 2000 ms / excess / 20 ms, at least 10 frames.
TEST_F(JbufDiscardTest, ProgressiveDiscardShedsTheExcessEverFaster)
{
    std::vector<int> shrinkAt;
    unsigned lastSize = 0;
    for (int put = 0; put < 400; ++put) {
        ASSERT_TRUE(Put(m_next++));
        unsigned size = State().size;
        if (put > 0 && size < lastSize)
            shrinkAt.push_back(put);
        lastSize = size;
        Get();
    }
    EXPECT_EQ(shrinkAt, (std::vector<int>{20, 45, 78, 128, 228}));
    EXPECT_EQ(lastSize, 1u);
    EXPECT_EQ(State().burst, 1u);
    EXPECT_EQ(State().lost, 5u);     // the frame after each discarded slot
    EXPECT_EQ(State().discard, 0u);  // shaving is not refusing
}

// J9 and J12: a discarded slot is skipped and the frame after it is handed out as MISSING;
// the state's size leaves discarded slots out.
TEST_F(JbufDiscardTest, DiscardedSlotIsSkippedAndItsSuccessorConcealed)
{
    std::vector<Got> out;
    int discardedSeq = -1;
    for (int put = 0; put < 30; ++put) {
        const int seq = m_next++;
        unsigned before = State().size;
        ASSERT_TRUE(Put(seq));
        if (State().size == before && discardedSeq < 0) {
            discardedSeq = seq;  // marked at once: the frame just put
            EXPECT_EQ(State().size, 5u);
        }
        out.push_back(Get());
    }
    ASSERT_GT(discardedSeq, 0);

    std::size_t k = 0;
    while (k < out.size() && out[k].seq != discardedSeq - 1)
        ++k;
    ASSERT_LT(k + 2, out.size());
    EXPECT_EQ(out[k].type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(out[k + 1].type, PJMEDIA_JB_MISSING_FRAME);
    EXPECT_EQ(out[k + 1].seq, discardedSeq + 1);
    EXPECT_EQ(out[k + 1].size, 0u);
    EXPECT_EQ(out[k + 1].bitInfo, 0u);
    EXPECT_EQ(out[k + 2].type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(out[k + 2].seq, discardedSeq + 2);
}

// Peeking past a discarded slot reports the sequence number of the slot actually shown.
TEST_F(JbufDiscardTest, PeekSkipsDiscardedSlotWithItsOwnNumber)
{
    int discardedSeq = -1;
    for (int put = 0; put < 30 && discardedSeq < 0; ++put) {
        const int seq = m_next++;
        unsigned before = State().size;
        ASSERT_TRUE(Put(seq));
        if (State().size == before)
            discardedSeq = seq;
        else
            Get();
    }
    ASSERT_GT(discardedSeq, 0);
    ASSERT_TRUE(Put(m_next++));  // one frame after the discarded slot

    int seq = 0;
    char type = -1;
    const void* frame = nullptr;
    pjmedia_jbuf_peek_frame(m_jb, 0, &frame, nullptr, &type, nullptr, nullptr, &seq);
    while (seq != discardedSeq - 1) {
        Get();
        pjmedia_jbuf_peek_frame(m_jb, 0, &frame, nullptr, &type, nullptr, nullptr, &seq);
    }
    pjmedia_jbuf_peek_frame(m_jb, 1, &frame, nullptr, &type, nullptr, nullptr, &seq);
    EXPECT_EQ(type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(seq, discardedSeq + 1);
    EXPECT_EQ(*static_cast<const unsigned char*>(frame), static_cast<unsigned char>(discardedSeq + 1));
}

// J11
TEST_F(JbufTest, PeekShowsWithoutRemoving)
{
    ASSERT_TRUE(Put(100, 0x5));
    ASSERT_TRUE(Put(101));

    const void* frame = nullptr;
    pj_size_t size = 0;
    char type = -1;
    pj_uint32_t bitInfo = 0, ts = 0;
    int seq = 0;
    pjmedia_jbuf_peek_frame(m_jb, 0, &frame, &size, &type, &bitInfo, &ts, &seq);
    EXPECT_EQ(type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(seq, 100);
    EXPECT_EQ(size, kFrameSize);
    EXPECT_EQ(bitInfo, 0x5u);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(std::memcmp(frame, Content(100).data(), kFrameSize), 0);
    EXPECT_EQ(State().size, 2u);

    pjmedia_jbuf_peek_frame(m_jb, 1, &frame, &size, &type, &bitInfo, &ts, &seq);
    EXPECT_EQ(seq, 101);

    const void* untouchedFrame = &size;
    size = 77;
    bitInfo = 88;
    ts = 99;
    seq = 111;
    pjmedia_jbuf_peek_frame(m_jb, 2, &untouchedFrame, &size, &type, &bitInfo, &ts, &seq);
    EXPECT_EQ(type, PJMEDIA_JB_ZERO_EMPTY_FRAME);
    EXPECT_EQ(untouchedFrame, static_cast<const void*>(&size));
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(bitInfo, 88u);
    EXPECT_EQ(ts, 99u);
    EXPECT_EQ(seq, 111);

    EXPECT_EQ(Get().seq, 100);
}

// J12
TEST_F(JbufTest, StateReportsCreationFrameSizeAndLongFramesAreCut)
{
    auto big = Content(7, 2 * kFrameSize);
    pj_bool_t discarded = PJ_TRUE;
    pjmedia_jbuf_put_frame2(m_jb, big.data(), big.size(), 0, 7, &discarded);
    EXPECT_FALSE(discarded);

    pjmedia_jb_state state = State();
    EXPECT_EQ(state.frame_size, kFrameSize);
    EXPECT_EQ(state.min_prefetch, 1u);
    EXPECT_EQ(state.max_prefetch, 20u);
    EXPECT_EQ(state.prefetch, 0u);
    EXPECT_EQ(state.size, 1u);

    Got got = Get();
    EXPECT_EQ(got.size, kFrameSize);
    EXPECT_EQ(got.ts, 0u);  // put_frame2 stores timestamp 0
}

TEST_F(JbufTest, ShortFrameKeepsItsLength)
{
    auto small = Content(3, 33);
    pjmedia_jbuf_put_frame3(m_jb, small.data(), small.size(), 0, 3, 0, nullptr);
    Got got = Get();
    EXPECT_EQ(got.type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(got.size, 33u);
    EXPECT_EQ(got.bytes[32], 3);
}

TEST_F(JbufTest, ResetEmptiesAndAcceptsAnyNumberAfterwards)
{
    ASSERT_TRUE(Put(500));
    ASSERT_TRUE(Put(501));
    ASSERT_EQ(pjmedia_jbuf_reset(m_jb), PJ_SUCCESS);
    EXPECT_EQ(State().size, 0u);
    EXPECT_TRUE(Put(450));
    EXPECT_EQ(Get().seq, 450);
}

TEST_F(JbufTest, RemoveFrameAndIsFull)
{
    EXPECT_FALSE(pjmedia_jbuf_is_full(m_jb));
    for (int seq = 0; seq < static_cast<int>(kMaxCount); ++seq)
        ASSERT_TRUE(Put(seq));
    EXPECT_TRUE(pjmedia_jbuf_is_full(m_jb));
    EXPECT_EQ(pjmedia_jbuf_remove_frame(m_jb, 3), 3u);
    EXPECT_FALSE(pjmedia_jbuf_is_full(m_jb));
    EXPECT_EQ(Get().seq, 3);
    EXPECT_EQ(pjmedia_jbuf_remove_frame(m_jb, 100), kMaxCount - 4);
    EXPECT_EQ(Get().type, PJMEDIA_JB_ZERO_EMPTY_FRAME);
}

TEST_F(JbufTest, FixedPrefetchStaysPut)
{
    ASSERT_EQ(pjmedia_jbuf_set_fixed(m_jb, 2), PJ_SUCCESS);
    pjmedia_jb_state state = State();
    EXPECT_EQ(state.prefetch, 2u);
    EXPECT_EQ(state.min_prefetch, 2u);
    EXPECT_EQ(state.max_prefetch, 2u);
    EXPECT_EQ(pjmedia_jbuf_set_fixed(m_jb, kMaxCount + 1), PJ_EINVAL);
}

struct FixedDiscardCase {
    const char* name;
    pjmedia_jb_discard_algo algo;
    int discardAtPut;  // the put (counted from 1) that removes a frame; 0 for none
};

void PrintTo(const FixedDiscardCase& c, std::ostream* os)
{
    *os << c.name;
}

class JbufFixedDiscardTest : public JbufTest, public ::testing::WithParamInterface<FixedDiscardCase> {};

// A fixed buffer of 4 frames, numbered from 1, then a steady run of one put and one get with 3
// frames held after each put: more than twice the burst level of 1. Static discard removes the
// head frame once the head is 10 frames (200 ms) past the start (size 3 -> 2 at the 12th put)
// and then holds the lower delay; without discard the delay stays.
TEST_P(JbufFixedDiscardTest, SteadyRunAboveTwiceTheBurstLevel)
{
    const FixedDiscardCase& c = GetParam();
    ASSERT_EQ(pjmedia_jbuf_set_fixed(m_jb, 4), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_jbuf_set_discard(m_jb, c.algo), PJ_SUCCESS);
    int seq = 1;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(Put(seq++));
    EXPECT_EQ(Get().seq, 1);
    EXPECT_EQ(Get().seq, 2);
    int expectedSeq = 3;
    for (int put = 5; put <= 40; ++put) {
        SCOPED_TRACE("put " + std::to_string(put));
        ASSERT_TRUE(Put(seq++));
        const bool gone = c.discardAtPut != 0 && put >= c.discardAtPut;
        EXPECT_EQ(State().size, gone ? 2u : 3u);
        EXPECT_EQ(State().discard, gone ? 1u : 0u);
        if (put == c.discardAtPut)
            ++expectedSeq;  // the head frame went
        Got got = Get();
        EXPECT_EQ(got.type, PJMEDIA_JB_NORMAL_FRAME);
        EXPECT_EQ(got.seq, expectedSeq++);
    }
    EXPECT_EQ(State().burst, 1u);
    EXPECT_EQ(State().prefetch, 4u);
}

INSTANTIATE_TEST_SUITE_P(Algorithms, JbufFixedDiscardTest, ::testing::Values(
    FixedDiscardCase{"Static", PJMEDIA_JB_DISCARD_STATIC, 12},
    FixedDiscardCase{"None", PJMEDIA_JB_DISCARD_NONE, 0}),
    [](const ::testing::TestParamInfo<FixedDiscardCase>& info) { return info.param.name; });

struct DelayCase {
    const char* name;
    std::vector<int> bursts;    // frames put before each run of gets that empties the buffer
    unsigned minDelay, maxDelay, avgDelay, devDelay;
};

void PrintTo(const DelayCase& c, std::ostream* os)
{
    *os << c.name;
}

class JbufDelayTest : public JbufTest, public ::testing::WithParamInterface<DelayCase> {};

// The first get after puts records the frames held (the one taken included) as a delay. The
// figures follow pjlib's running statistics: the mean rounded to the nearest, the deviation the
// integer root of the summed whole steps; the known values are worked out by those rules.
TEST_P(JbufDelayTest, StatisticsRoundAsPjlibDoes)
{
    const DelayCase& c = GetParam();
    int seq = 0;
    for (int burst : c.bursts) {
        for (int i = 0; i < burst; ++i)
            ASSERT_TRUE(Put(seq++));
        for (int i = 0; i < burst; ++i)
            EXPECT_EQ(Get().type, PJMEDIA_JB_NORMAL_FRAME);
    }
    pjmedia_jb_state state = State();
    EXPECT_EQ(state.min_delay, c.minDelay);
    EXPECT_EQ(state.max_delay, c.maxDelay);
    EXPECT_EQ(state.avg_delay, c.avgDelay);
    EXPECT_EQ(state.dev_delay, c.devDelay);
}

INSTANTIATE_TEST_SUITE_P(Delays, JbufDelayTest, ::testing::Values(
    DelayCase{"TwoThenOne", {2, 1}, 20, 40, 30, 10},
    DelayCase{"MeanRoundsUp", {1, 1, 2}, 20, 40, 27, 9},          // 26.67
    DelayCase{"DeviationRootIsFloored", {1, 1, 3}, 20, 60, 33, 18},  // sqrt(355) = 18.8
    DelayCase{"Rising", {1, 2, 3, 4}, 20, 80, 50, 22},             // sqrt(2000 / 4) = 22.4
    DelayCase{"Steady", {2, 2, 2}, 40, 40, 40, 0}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return info.param.name; });

// Bursts of one put, then one of two: the mean burst 1.5 is reported as 2, also after the
// buffer was emptied by a peek and a removal.
TEST_F(JbufTest, AverageBurstRoundsAsPjlibDoes)
{
    int seq = 0;
    // Ten switches between puts and gets start the burst tracking; its first burst is one put.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(Put(seq++));
        EXPECT_EQ(Get().type, PJMEDIA_JB_NORMAL_FRAME);
    }
    ASSERT_TRUE(Put(seq++));
    ASSERT_TRUE(Put(seq++));
    EXPECT_EQ(Get().type, PJMEDIA_JB_NORMAL_FRAME);

    const void* frame = nullptr;
    pj_size_t size = 0;
    char type = -1;
    pjmedia_jbuf_peek_frame(m_jb, 0, &frame, &size, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, PJMEDIA_JB_NORMAL_FRAME);
    EXPECT_EQ(pjmedia_jbuf_remove_frame(m_jb, 1), 1u);

    pjmedia_jb_state state = State();
    EXPECT_EQ(state.size, 0u);
    EXPECT_EQ(state.burst, 2u);
    EXPECT_EQ(state.avg_burst, 2u);
}

struct AdaptiveArgs {
    unsigned prefetch, minPrefetch, maxPrefetch;
    pj_status_t expected;
};

void PrintTo(const AdaptiveArgs& a, std::ostream* os)
{
    *os << a.prefetch << '_' << a.minPrefetch << '_' << a.maxPrefetch;
}

class JbufAdaptiveArgsTest : public JbufTest, public ::testing::WithParamInterface<AdaptiveArgs> {};

TEST_P(JbufAdaptiveArgsTest, ChecksItsRanges)
{
    const AdaptiveArgs& a = GetParam();
    EXPECT_EQ(pjmedia_jbuf_set_adaptive(m_jb, a.prefetch, a.minPrefetch, a.maxPrefetch), a.expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, JbufAdaptiveArgsTest, ::testing::Values(
    AdaptiveArgs{0, 1, 20, PJ_SUCCESS},
    AdaptiveArgs{25, 0, 25, PJ_SUCCESS},
    AdaptiveArgs{0, 21, 20, PJ_EINVAL},   // min above max
    AdaptiveArgs{21, 1, 20, PJ_EINVAL},   // prefetch above max
    AdaptiveArgs{0, 0, 26, PJ_EINVAL}));  // max above the slot count

// Without set_adaptive or set_fixed the prefetch stays at its start (15 frames) whatever the
// bursts: after running empty the buffer answers prefetch until 15 frames are in again.
TEST(JbufCreateTest, PlainBufferRefillsItsFullPrefetchAfterRunningEmpty)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t* pool = pj_pool_create(&cp.factory, "jbufplain", 4096, 4096, nullptr);
    pjmedia_jbuf* jb = nullptr;
    ASSERT_EQ(pjmedia_jbuf_create(pool, nullptr, kFrameSize, kPtime, kMaxCount, &jb), PJ_SUCCESS);

    std::vector<unsigned char> frame(kFrameSize, 1), out(kFrameSize);
    int seq = 0;
    auto put = [&] { pjmedia_jbuf_put_frame3(jb, frame.data(), frame.size(), 0, seq++, 0, nullptr); };
    auto get = [&] {
        pj_size_t size = 0;
        char type = -1;
        pjmedia_jbuf_get_frame3(jb, out.data(), &size, &type, nullptr, nullptr, nullptr);
        return type;
    };
    auto state = [&] {
        pjmedia_jb_state st{};
        EXPECT_EQ(pjmedia_jbuf_get_state(jb, &st), PJ_SUCCESS);
        return st;
    };

    // The first 15 frames play at 300 ms; then steady one-frame bursts make the burst level one.
    for (int i = 0; i < 15; ++i)
        put();
    for (int i = 0; i < 200; ++i) {
        get();
        put();
    }
    EXPECT_EQ(state().burst, 1u);
    EXPECT_EQ(state().prefetch, 15u);
    while (get() != PJMEDIA_JB_ZERO_EMPTY_FRAME) {
    }

    for (int i = 0; i < 14; ++i)
        put();
    EXPECT_EQ(get(), PJMEDIA_JB_ZERO_PREFETCH_FRAME);
    put();
    EXPECT_EQ(get(), PJMEDIA_JB_NORMAL_FRAME);
    pjmedia_jb_state st = state();
    EXPECT_EQ(st.prefetch, 15u);
    EXPECT_EQ(st.max_prefetch, 20u);
    EXPECT_EQ(st.max_delay, 300u);

    EXPECT_EQ(pjmedia_jbuf_destroy(jb), PJ_SUCCESS);
    pj_pool_release(pool);
    pj_caching_pool_destroy(&cp);
    pj_shutdown();
}

TEST(JbufCreateTest, RefusesMissingOrZeroArguments)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    pj_caching_pool cp;
    pj_caching_pool_init(&cp, nullptr, 0);
    pj_pool_t* pool = pj_pool_create(&cp.factory, "jbufcreate", 1024, 1024, nullptr);
    pjmedia_jbuf* jb = nullptr;

    EXPECT_EQ(pjmedia_jbuf_create(nullptr, nullptr, 160, 20, 25, &jb), PJ_EINVAL);
    EXPECT_EQ(pjmedia_jbuf_create(pool, nullptr, 0, 20, 25, &jb), PJ_EINVAL);
    EXPECT_EQ(pjmedia_jbuf_create(pool, nullptr, 160, 0, 25, &jb), PJ_EINVAL);
    EXPECT_EQ(pjmedia_jbuf_create(pool, nullptr, 160, 20, 0, &jb), PJ_EINVAL);
    EXPECT_EQ(pjmedia_jbuf_create(pool, nullptr, 160, 20, 25, nullptr), PJ_EINVAL);
    EXPECT_EQ(jb, nullptr);

    // The plain create keeps pjmedia's initial prefetch.
    ASSERT_EQ(pjmedia_jbuf_create(pool, nullptr, 160, 20, 25, &jb), PJ_SUCCESS);
    pjmedia_jb_state state;
    ASSERT_EQ(pjmedia_jbuf_get_state(jb, &state), PJ_SUCCESS);
    EXPECT_EQ(state.prefetch, 15u);
    EXPECT_EQ(state.max_prefetch, 20u);
    EXPECT_EQ(pjmedia_jbuf_get_state(nullptr, &state), PJ_EINVAL);
    EXPECT_EQ(pjmedia_jbuf_destroy(jb), PJ_SUCCESS);

    pj_pool_release(pool);
    pj_caching_pool_destroy(&cp);
    pj_shutdown();
}

} // namespace
