#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SessTranspLayer/StlPacketSerializer.h"
#include "Utils/Crc32.h"

namespace {

using SessTranspLayer::StlCmd;
using SessTranspLayer::StlPacket;
using SessTranspLayer::StlPacketSerializer;
using Block = std::vector<std::uint8_t>;

Block Packet(std::uint16_t num, std::uint32_t payloadSize = 0, std::int32_t cmd = StlCmd::cmdData)
{
    Block payload(payloadSize);
    for (std::uint32_t i = 0; i < payloadSize; ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7 + num);
    const Utils::ByteArray data = payloadSize ? Utils::ByteArray(payload.data(), payloadSize) : Utils::ByteArray();
    StlPacket packet(42, 7, num, StlCmd::cmdData, data);
    packet.m_cmd = cmd;
    const Utils::ByteArray wire = StlPacketSerializer::Serialize(packet);
    return Block(wire.Data(), wire.Data() + wire.Size());
}

// A header with a correct header CRC that claims size payload bytes.
Block HeaderClaiming(std::uint16_t num, std::uint32_t size)
{
    Block h = Packet(num);
    h[20] = static_cast<std::uint8_t>(size >> 24);
    h[21] = static_cast<std::uint8_t>(size >> 16);
    h[22] = static_cast<std::uint8_t>(size >> 8);
    h[23] = static_cast<std::uint8_t>(size);
    const std::uint32_t crc = Utils::Crc32::Compute(h.data(), 28, 0xFFFFFFFFu, true);
    for (int i = 0; i < 4; ++i)
        h[28 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return h;
}

Block Garbage(std::size_t n) { return Block(n, 0x5A); }

Block Cat(std::initializer_list<Block> parts)
{
    Block out;
    for (const Block& b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

Block Flip(Block b, std::size_t index)
{
    b[index] ^= 0x10;
    return b;
}

Block Slice(const Block& b, std::size_t from, std::size_t to) { return Block(b.begin() + from, b.begin() + to); }

struct ReassemblyCase {
    const char* name;
    std::function<std::vector<Block>()> deliveries;
    // The packet numbers that come out of each delivery.
    std::vector<std::vector<int>> expected;
    // Bytes left in the buffer after the last delivery; -1: not checked.
    long buffered;
};

void PrintTo(const ReassemblyCase& c, std::ostream* os) { *os << c.name; }

// 3032 bytes: blocks of 1600 and 1432.
const Block& Big()
{
    static const Block big = Packet(1, 3000);
    return big;
}

const ReassemblyCase kCases[] = {
    {"EmptyPayloadIs32Bytes", [] { return std::vector<Block>{Packet(1)}; }, {{1}}, 0},
    {"ThreeBytesWithoutMagicKept", [] { return std::vector<Block>{Garbage(3)}; }, {{}}, 3},
    {"TenBytesWithoutMagicKeepLastFour", [] { return std::vector<Block>{Garbage(10)}; }, {{}}, 4},
    {"MagicSplitAcrossDeliveries",
     [] {
         const Block p = Packet(1, 10);
         return std::vector<Block>{Slice(p, 0, 2), Slice(p, 2, p.size())};
     },
     {{}, {1}},
     0},
    {"GarbageThenPartHeader",
     [] {
         const Block p = Packet(1);
         return std::vector<Block>{Cat({Garbage(5), Slice(p, 0, 20)}), Slice(p, 20, 32)};
     },
     {{}, {1}},
     0},
    {"PayloadInThreeDeliveries",
     [] {
         const Block p = Packet(1, 100);
         return std::vector<Block>{Slice(p, 0, 40), Slice(p, 40, 90), Slice(p, 90, p.size())};
     },
     {{}, {}, {1}},
     0},
    {"ThreePacketsInOneDelivery", [] { return std::vector<Block>{Cat({Packet(1), Packet(2, 5), Packet(3, 1)})}; },
     {{1, 2, 3}},
     0},
    {"FlippedHeaderBitThenValidPacket", [] { return std::vector<Block>{Cat({Flip(Packet(1), 14), Packet(2)})}; },
     {{2}},
     0},
    {"DamagedPacketBehindGarbage",
     [] { return std::vector<Block>{Cat({Garbage(3), Flip(Packet(1, 8), 9), Packet(2, 8)})}; },
     {{2}},
     0},
    {"FlippedPayloadBitThenValidPacket", [] { return std::vector<Block>{Cat({Flip(Packet(1, 20), 40), Packet(2)})}; },
     {{2}},
     0},
    {"FirstBlockOfLongPacketThenConnectRetries",
     [] {
         return std::vector<Block>{Slice(Big(), 0, 1600), Packet(2, 0, StlCmd::cmdConnect),
                                   Packet(3, 0, StlCmd::cmdConnect)};
     },
     {{}, {2}, {3}},
     0},
    {"SecondBlockOfLongPacketLostThenNextPacket",
     [] { return std::vector<Block>{Slice(Big(), 0, 1600), Packet(2, 100)}; },
     {{}, {2}},
     0},
    {"FirstBlockOfLongPacketLost", [] { return std::vector<Block>{Slice(Big(), 1600, Big().size()), Packet(2)}; },
     {{}, {2}},
     -1},
    {"LongPacketInBlocks", [] { return std::vector<Block>{Slice(Big(), 0, 1600), Slice(Big(), 1600, Big().size())}; },
     {{}, {1}},
     0},
    {"VerifiedHeaderClaiming4GiB", [] { return std::vector<Block>{Cat({HeaderClaiming(1, 0xFFFFFFFFu), Packet(2)})}; },
     {{2}},
     0},
    {"VerifiedHeaderJustAboveLimit",
     [] { return std::vector<Block>{Cat({HeaderClaiming(1, StlPacket::kMaxDataSize + 1), Packet(2)})}; },
     {{2}},
     0},
    {"VerifiedHeaderAtLimitWaits", [] { return std::vector<Block>{HeaderClaiming(1, StlPacket::kMaxDataSize)}; },
     {{}},
     32},
    {"UnnamedCommandPasses", [] { return std::vector<Block>{Packet(1, 0, 9)}; }, {{1}}, 0},
};

class StlReassemblyTest : public ::testing::TestWithParam<ReassemblyCase> {};

TEST_P(StlReassemblyTest, PacketsPerDelivery)
{
    const ReassemblyCase& c = GetParam();
    const std::vector<Block> deliveries = c.deliveries();
    ASSERT_EQ(deliveries.size(), c.expected.size());
    StlPacketSerializer reader;
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        const Block& d = deliveries[i];
        std::vector<int> nums;
        for (const auto& p : reader.ProcessData(Utils::ByteArray(d.data(), static_cast<std::uint32_t>(d.size()))))
            nums.push_back(p->m_packetNum);
        EXPECT_EQ(nums, c.expected[i]) << "delivery " << i;
    }
    if (c.buffered >= 0) {
        EXPECT_EQ(reader.Buffered(), static_cast<std::size_t>(c.buffered));
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, StlReassemblyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReassemblyCase>& info) { return info.param.name; });

TEST(StlReassemblyTest, ResetForgetsPartialPacket)
{
    StlPacketSerializer reader;
    const Block p = Packet(1, 50);
    EXPECT_TRUE(reader.ProcessData(Utils::ByteArray(p.data(), 40)).empty());
    reader.Reset();
    EXPECT_EQ(reader.Buffered(), 0u);
    EXPECT_TRUE(reader.ProcessData(Utils::ByteArray(p.data() + 40, static_cast<std::uint32_t>(p.size() - 40))).empty());
}

}  // namespace
