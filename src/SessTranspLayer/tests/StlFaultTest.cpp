#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "NyLogV2/LogRoot.h"
#include "StlTestPeer.h"

namespace {

using SessTranspLayer::StlConnection;
using StlTest::Faults;
using StlTest::Heard;
using StlTest::LossyLink;
using StlTest::Peer;
using Clock = std::chrono::steady_clock;

constexpr int kCli = 0;
constexpr int kSrv = 1;

std::uint32_t SizeOf(std::uint32_t seq) { return 4 + (seq * 7919u) % 2900u; }

Utils::ByteArray Numbered(std::uint32_t seq)
{
    Utils::ByteArray a(SizeOf(seq), 0);
    std::uint8_t* p = a.MutableData();
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(seq >> (8 * i));
    for (std::uint32_t i = 4; i < a.Size(); ++i)
        p[i] = static_cast<std::uint8_t>(seq * 131u + i * 7u);
    return a;
}

// The sequence number of an intact payload, or -1.
long long SeqOf(const Utils::ByteArray& a)
{
    if (a.Size() < 4)
        return -1;
    const std::uint32_t seq = a[0] | (a[1] << 8) | (a[2] << 16) | (std::uint32_t{a[3]} << 24);
    const Utils::ByteArray expected = Numbered(seq);
    if (expected.Size() != a.Size() || std::memcmp(expected.Data(), a.Data(), a.Size()) != 0)
        return -1;
    return seq;
}

struct Verdict {
    std::size_t received = 0;
    std::size_t damaged = 0;
    std::size_t outOfOrder = 0;
    std::size_t gapsWithoutEnd = 0;
    std::size_t sessionEnds = 0;
};

// Every payload intact, delivered once and in order; a payload lost in between is allowed only
// when the receiver's session ended in between.
Verdict Check(const std::vector<Heard>& heard)
{
    Verdict v;
    long long last = -1;
    bool endedSinceLast = true;
    for (const Heard& h : heard) {
        if (h.m_kind == Heard::Disconnected) {
            ++v.sessionEnds;
            endedSinceLast = true;
        }
        if (h.m_kind != Heard::Data)
            continue;
        ++v.received;
        const long long seq = SeqOf(h.m_data);
        if (seq < 0) {
            ++v.damaged;
            continue;
        }
        if (seq <= last)
            ++v.outOfOrder;
        else if (seq != last + 1 && !endedSinceLast)
            ++v.gapsWithoutEnd;
        last = seq;
        endedSinceLast = false;
    }
    return v;
}

class StlFaultTest : public ::testing::Test {
protected:
    StlFaultTest() : m_log(NyLogV2::LogRoot::RootLog(), "StlFaults") { m_log.SetLevel(NyLogV2::LevelToMask(5), true); }

    // Each side sends a numbered payload every few milliseconds while its session is up.
    void Traffic(Peer& client, Peer& server, int ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            for (auto [peer, seq] : {std::pair{&client, &m_cliSeq}, std::pair{&server, &m_srvSeq}}) {
                peer->Do([seq = seq](StlConnection& c) {
                    if (c.IsConnected())
                        c.SendData(Numbered((*seq)++));
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }

    NyLogV2::Log m_log;
    LossyLink m_link{1600, 20261212};
    std::uint32_t m_cliSeq = 0;
    std::uint32_t m_srvSeq = 0;
};

TEST_F(StlFaultTest, SeededLossCorruptionReorderAndDuplication)
{
    Peer server(m_link, kSrv, StlTest::TestConfig(0), m_log);
    Peer client(m_link, kCli, StlTest::TestConfig(1), m_log);
    ASSERT_TRUE(client.WaitCount(Heard::Connected, 1));

    Faults lossy;
    lossy.m_loss = 0.1;
    lossy.m_corruptHeader = 0.05;
    lossy.m_corruptPayload = 0.05;
    m_link.SetFaults(kCli, lossy);
    m_link.SetFaults(kSrv, lossy);
    Traffic(client, server, 3000);

    lossy.m_reorder = 0.05;
    lossy.m_duplicate = 0.05;
    m_link.SetFaults(kCli, lossy);
    m_link.SetFaults(kSrv, lossy);
    Traffic(client, server, 3000);

    m_link.SetFaults(kCli, Faults{});
    m_link.SetFaults(kSrv, Faults{});
    const auto calm = Clock::now();
    const std::size_t cliBefore = client.Count(Heard::Data);
    const std::size_t srvBefore = server.Count(Heard::Data);
    bool flows = false;
    while (Clock::now() - calm < std::chrono::seconds(40)) {
        Traffic(client, server, 50);
        if (client.Count(Heard::Data) > cliBefore + 5 && server.Count(Heard::Data) > srvBefore + 5) {
            flows = true;
            break;
        }
    }
    const auto recovery = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - calm).count();
    Traffic(client, server, 300);

    for (auto [peer, name] : {std::pair{&server, "server"}, std::pair{&client, "client"}}) {
        const Verdict v = Check(peer->HeardSoFar());
        std::printf("%s: %zu payloads received intact and in order, %zu session ends\n", name, v.received,
                    v.sessionEnds);
        EXPECT_EQ(v.damaged, 0u) << name;
        EXPECT_EQ(v.outOfOrder, 0u) << name;
        EXPECT_EQ(v.gapsWithoutEnd, 0u) << name;
        EXPECT_GT(v.received, 20u) << name;
        EXPECT_GT(v.sessionEnds, 0u) << name;
    }
    std::printf("data flowed both ways again %lld ms after the faults stopped (goal: within 40000 ms)\n",
                static_cast<long long>(recovery));
    EXPECT_TRUE(flows);
    EXPECT_EQ(m_link.Oversized(), 0);
}

}  // namespace
