#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "TestMessages.h"
#include "VxProtocol/PackHeader.h"

namespace {

using VxProtocol::CommandId;
using VxProtocol::ContextId;
using VxProtocol::PackHeader;
using VxProtocolTest::Hex;
using VxProtocolTest::ToHex;

// Headers written out by hand from the wire table: fields big-endian, the CRC-32 (zlib) of
// bytes 0..17 in the last four bytes.
struct GoldenHeader {
    const char* name;
    PackHeader header;
    std::uint32_t dataSize;
    const char* wire;
};

void PrintTo(const GoldenHeader& c, std::ostream* os)
{
    *os << c.name;
}

PackHeader H(std::uint8_t isRequest, std::uint8_t quiet, std::int32_t cmd, std::int32_t toDispatch,
             std::int32_t toReply, std::int32_t ver)
{
    PackHeader h;
    h.isRequest = isRequest;
    h.quiet = quiet;
    h.cmd = CommandId(cmd);
    h.contextToDispatch = ContextId(toDispatch);
    h.contextToReply = ContextId(toReply);
    h.ver = ver;
    return h;
}

class GoldenHeaderTest : public ::testing::TestWithParam<GoldenHeader> {};

TEST_P(GoldenHeaderTest, MakeHeaderWritesTheWireBytes)
{
    const GoldenHeader& c = GetParam();
    EXPECT_EQ(ToHex(VxProtocol::MakeHeader(c.header, c.dataSize)), ToHex(Hex(c.wire)));
}

TEST_P(GoldenHeaderTest, ParseHeaderReadsTheWireBytes)
{
    const GoldenHeader& c = GetParam();
    const Utils::ByteArray wire = Hex(c.wire);
    ASSERT_EQ(wire.Size(), 26u);
    const VxProtocol::StreamPackHeader h = VxProtocol::ParseHeader(wire.Data());
    EXPECT_EQ(h.isRequest, c.header.isRequest);
    EXPECT_EQ(h.quiet, c.header.quiet);
    EXPECT_EQ(h.cmd, c.header.cmd);
    EXPECT_EQ(h.contextToDispatch, c.header.contextToDispatch);
    EXPECT_EQ(h.contextToReply, c.header.contextToReply);
    EXPECT_EQ(h.ver, c.header.ver);
    EXPECT_EQ(h.dataSize, c.dataSize);
    EXPECT_EQ(h.crc, VxProtocol::HeaderCrc(c.header));
}

INSTANTIATE_TEST_SUITE_P(
    Wire, GoldenHeaderTest,
    ::testing::Values(
        GoldenHeader{"RequestCmd0Payload40", H(1, 0, 0, 0, 0, 1), 40,
                     "01 00 00000000 00000000 00000000 00000001 00000028 ff4e493a"},
        GoldenHeader{"ResponseCmd1", H(0, 0, 1, 0, 0, 1), 300,
                     "00 00 00000001 00000000 00000000 00000001 0000012c cd8a265e"},
        GoldenHeader{"QuietResponseCmd5", H(0, 1, 5, 0, 0, 1), 2,
                     "00 01 00000005 00000000 00000000 00000001 00000002 8a95878b"},
        GoldenHeader{"NegativeContext", H(1, 0, 13, -2, 7, 1), 0,
                     "01 00 0000000d fffffffe 00000007 00000001 00000000 9913d887"},
        GoldenHeader{"LargeValues", H(0, 0, 4, 0x01020304, -1, 1), 0xFFFFFFFFu,
                     "00 00 00000004 01020304 ffffffff 00000001 ffffffff 3f6aaa7a"}),
    [](const ::testing::TestParamInfo<GoldenHeader>& info) { return std::string(info.param.name); });

TEST(PackHeaderTest, HeaderSizeIs26)
{
    EXPECT_EQ(VxProtocol::HeaderSize(), 26u);
}

TEST(PackHeaderTest, CrcCoversOnlyTheFirst18Bytes)
{
    const PackHeader h = H(0, 0, 1, 0, 0, 1);
    const Utils::ByteArray a = VxProtocol::MakeHeader(h, 0);
    const Utils::ByteArray b = VxProtocol::MakeHeader(h, 123456);
    EXPECT_EQ(ToHex(a).substr(44), "cd8a265e");
    EXPECT_EQ(ToHex(b).substr(44), "cd8a265e");
    EXPECT_EQ(VxProtocol::HeaderCrc(h), 0xCD8A265Eu);
}

TEST(PackHeaderTest, MakeHeaderLeavesItsInputUnchanged)
{
    const PackHeader h = H(1, 0, 2, 3, 4, 1);
    PackHeader copy = h;
    VxProtocol::MakeHeader(copy, 99);
    EXPECT_EQ(copy.cmd, h.cmd);
    EXPECT_EQ(copy.ver, h.ver);
}

}  // namespace
