#include <gtest/gtest.h>

#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "SessTranspLayer/StlPacketSerializer.h"

namespace {

using SessTranspLayer::StlCmd;
using SessTranspLayer::StlPacket;
using SessTranspLayer::StlPacketSerializer;

std::vector<std::uint8_t> Bytes(const Utils::ByteArray& a) { return {a.Data(), a.Data() + a.Size()}; }

// Written by hand from the wire layout; the CRCs were computed with an independent CRC-32.
TEST(StlPacketTest, GoldenConnectWithoutPayload)
{
    const StlPacket p(0x0102030405060708ull, 0x11223344u, 0, StlCmd::cmdConnect, {});
    EXPECT_EQ(p.m_dataCrc, 0u);
    const std::vector<std::uint8_t> expected = {0x45, 0x00, 0x6f, 0xa9, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                0x08, 0x11, 0x22, 0x33, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x8c, 0xd9, 0xff, 0x8f};
    EXPECT_EQ(Bytes(StlPacketSerializer::Serialize(p)), expected);
}

TEST(StlPacketTest, GoldenDataPacketReadsBackFieldForField)
{
    const StlPacket p(0x1122334455667788ull, 0xDEADBEEFu, 0x1234, StlCmd::cmdData, Utils::ByteArray("ABCD"));
    EXPECT_EQ(p.m_dataCrc, 0xDB1720A5u);
    const std::vector<std::uint8_t> expected = {0x45, 0x00, 0x6f, 0xa9, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                                0xde, 0xad, 0xbe, 0xef, 0x12, 0x34, 0x00, 0x06, 0x00, 0x00, 0x00, 0x04,
                                                0xdb, 0x17, 0x20, 0xa5, 0xea, 0xb4, 0xba, 0x03, 'A',  'B',  'C',  'D'};
    const Utils::ByteArray wire = StlPacketSerializer::Serialize(p);
    ASSERT_EQ(Bytes(wire), expected);

    StlPacketSerializer reader;
    auto packets = reader.ProcessData(wire);
    ASSERT_EQ(packets.size(), 1u);
    const StlPacket& r = *packets[0];
    EXPECT_EQ(r.m_magic, StlPacket::kMagic);
    EXPECT_EQ(r.m_srcId, p.m_srcId);
    EXPECT_EQ(r.m_sessionId, p.m_sessionId);
    EXPECT_EQ(r.m_packetNum, p.m_packetNum);
    EXPECT_EQ(r.m_cmd, p.m_cmd);
    EXPECT_EQ(r.m_dataSize, 4u);
    EXPECT_EQ(r.m_dataCrc, 0xDB1720A5u);
    EXPECT_EQ(r.m_headerCrc, 0xEAB4BA03u);
    EXPECT_EQ(Bytes(r.m_data), Bytes(p.m_data));
    EXPECT_EQ(reader.Buffered(), 0u);
}

TEST(StlPacketTest, Texts)
{
    EXPECT_EQ(StlPacket(1, 77, 5, StlCmd::cmdPing, {}).ToString(), "Cmd:cmdPing, SessionId:77, num:5, sz:0");
    StlPacket odd;
    EXPECT_EQ(odd.ToString(), "Cmd:nonInitialize, SessionId:0, num:0, sz:0");
    odd.m_cmd = 9;
    EXPECT_EQ(odd.ToString(), "Cmd:9(Can`t resolve), SessionId:0, num:0, sz:0");
}

TEST(StlPacketTest, PayloadSizeMismatchIsFatal)
{
    StlPacket p(1, 2, 3, StlCmd::cmdData, Utils::ByteArray("xyz"));
    p.m_dataSize = 4;
    EXPECT_ASSERTION(StlPacketSerializer::Serialize(p), "p.m_data.Size() == p.m_dataSize");
}

}  // namespace
