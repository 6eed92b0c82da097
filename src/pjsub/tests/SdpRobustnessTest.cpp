// Bad input never crashes, hangs or gets written: mutations of real session descriptions, every
// truncation of them, and bytes nobody would send.
#include "SdpCorpus.h"
#include "SdpParseCheck.h"
#include "SdpTestHelpers.h"

#include <pj/log.h>

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

using namespace SdpTest;

namespace {

class SdpRobustnessTest : public ::testing::Test {
protected:
    // Thousands of refused inputs: keep their level-4 lines out of the test output.
    SdpRobustnessTest() : m_oldLevel(pj_log_get_level()) { pj_log_set_level(1); }
    ~SdpRobustnessTest() override { pj_log_set_level(m_oldLevel); }

    void Check(const std::string& bytes)
    {
        // A fresh pool per input keeps memory flat over thousands of inputs.
        pj_pool_t* pool = pj_pool_create(m_pools.Factory(), "robust", 4096, 4096, nullptr);
        ASSERT_NE(pool, nullptr);
        std::string failure =
            CheckParse(pool, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        pj_pool_release(pool);
        ASSERT_EQ(failure, "") << "input:\n" << bytes;
    }

    PoolFixture m_pools;
    int m_oldLevel;
};

TEST_F(SdpRobustnessTest, EveryTruncationOfTheCorpus)
{
    for (const RoundTripCase& c : kCorpus) {
        const std::string text = CorpusInput(c);
        for (size_t len = 1; len <= text.size(); ++len)
            ASSERT_NO_FATAL_FAILURE(Check(text.substr(0, len)));
    }
}

TEST_F(SdpRobustnessTest, RandomMutationsOfTheCorpus)
{
    static const char kInteresting[] = {'\r', '\n', ' ', '\t', '=', ':', '/', ';', '\0', 'a', 'm', 'c', '9', '\xff'};
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        const RoundTripCase& c = kCorpus[rng() % std::size(kCorpus)];
        std::string text = CorpusInput(c);
        const int edits = 1 + static_cast<int>(rng() % 8);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const size_t pos = rng() % text.size();
            switch (rng() % 4) {
            case 0: text[pos] = kInteresting[rng() % sizeof(kInteresting)]; break;
            case 1: text.insert(pos, 1, kInteresting[rng() % sizeof(kInteresting)]); break;
            case 2: text.erase(pos, 1 + rng() % 16); break;
            default: text.insert(pos, text.substr(rng() % text.size(), rng() % 64)); break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(Check(text));
    }
}

TEST_F(SdpRobustnessTest, OddBytes)
{
    const std::string inputs[] = {
        std::string("\0", 1), "\r", "\n\n\n", "=", "v", "v=", "a=", "m=", "o=", "c=", "b=", "t=",
        std::string("v=0\r\na=x:\0\r\n", 11), std::string(5000, 'a'), "a=" + std::string(5000, 'x'),
        "m=audio 1 RTP/AVP" + std::string(4000, ' '), "m=audio 1 RTP/AVP " + std::string(3000, '9'),
        "a=rtpmap:" + std::string(2000, '1') + " x/" + std::string(2000, '9'),
        "m=audio 1 RTP/AVP 0\r\na=fmtp:0 " + std::string(3000, ';'),
        "m=audio 1 RTP/AVP 0\r\na=fmtp:0 " + std::string(3000, '='),
        "m=audio 1 RTP/AVP 0\r\na=fmtp:0 a=" + std::string(3000, ' ') + ";b",
        // Each parse of the printed text moves one more session-level direction.
        "v=0\r\no=- 1 1 IN IP4 a\r\ns=-\r\nt=0 0\r\na=recvonly\r\na=inactive\r\na=sendonly\r\nm=audio 1 RTP/AVP 0\r\n",
    };
    for (const std::string& input : inputs)
        ASSERT_NO_FATAL_FAILURE(Check(input));
}

}  // namespace
