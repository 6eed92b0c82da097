#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "TestMessages.h"
#include "Utils/TextEncodings.h"
#include "VxProtocol/BadIncomingPacket.h"
#include "VxProtocol/MakePacket.h"
#include "VxProtocol/PackReceiver.h"

namespace {

using VxProtocol::CommandId;
using VxProtocol::PackHeader;
using namespace VxProtocolTest;

// A packet from header fields and a payload given as hex.
Utils::ByteArray Raw(std::uint8_t isRequest, std::int32_t cmd, std::int32_t ver, const std::string& payloadHex)
{
    PackHeader h;
    h.isRequest = isRequest;
    h.cmd = CommandId(cmd);
    h.ver = ver;
    const Utils::ByteArray payload = Hex(payloadHex);
    return Concat(VxProtocol::MakeHeader(h, payload.Size()), payload);
}

// Received by a responder (its receive list is the request list).
struct Refusal {
    const char* name;
    std::function<Utils::ByteArray()> packet;
    // The whole message, or its start when reasonPart is set.
    std::string message;
    // A text the reason must contain after the message start (decoder failures, whose text
    // is the decoder exception's full description).
    std::string reasonPart;
    bool headerRefusal = false;
};

void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

class PacketRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(PacketRefusalTest, RefusedWithItsReason)
{
    const Refusal& c = GetParam();
    Requests requests;
    VxProtocol::PackReceiver receiver(1, requests);
    receiver.AddData(c.packet());
    std::string message;
    bool header = false;
    try {
        receiver.NextPacket();
    } catch (const VxProtocol::BadIncomingHeader& e) {
        message = Utils::UnicodeToUtf8(e.Message());
        header = true;
    } catch (const VxProtocol::BadIncomingPacket& e) {
        message = Utils::UnicodeToUtf8(e.Message());
    }
    EXPECT_EQ(header, c.headerRefusal);
    if (c.reasonPart.empty()) {
        EXPECT_EQ(message, c.message);
    } else {
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        EXPECT_NE(message.find(c.reasonPart, c.message.size()), std::string::npos) << message;
    }
    // A refused header takes its 26 bytes; a refused packet its payload too.
    EXPECT_EQ(receiver.BufferedBytes(), c.headerRefusal ? c.packet().Size() - 26 : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, PacketRefusalTest,
    ::testing::Values(
        Refusal{"ResponseToResponder", [] { return Raw(0, 3, 1, ""); },
                "Bad incoming packet PACKET resp cmd = 3 contextToDispatch = 0 contextToReply = 0 ver = 1 data[0] {}; "
                "Bad req/resp in packet", ""},
        Refusal{"BadVersion", [] { return Raw(1, 0, 2, "03 05"); },
                "Bad incoming packet PACKET req cmd = 0 contextToDispatch = 0 contextToReply = 0 ver = 2 data[2] "
                "{03 05}; Bad version 2", ""},
        Refusal{"NegativeCommand", [] { return Raw(1, -1, 1, "03 05"); },
                "Bad incoming packet PACKET req cmd = -1 contextToDispatch = 0 contextToReply = 0 ver = 1 data[2] "
                "{03 05}; bad command", ""},
        Refusal{"CommandEqualToListLength", [] { return Raw(1, 3, 1, "03 05"); },
                "Bad incoming packet PACKET req cmd = 3 contextToDispatch = 0 contextToReply = 0 ver = 1 data[2] "
                "{03 05}; bad command", ""},
        Refusal{"NotMessagePack", [] { return Raw(1, 0, 1, "c1"); },
                "Bad incoming packet PACKET req cmd = 0 [Ping] contextToDispatch = 0 contextToReply = 0 ver = 1 "
                "data[1] {c1}; parse error", ""},
        Refusal{"CodeOfAnotherKind", [] { return Raw(1, 0, 1, "a1 78"); },
                "Bad incoming packet PACKET req cmd = 0 [Ping] contextToDispatch = 0 contextToReply = 0 ver = 1 "
                "data[2] {a1 78}; bad cast", ""},
        Refusal{"WrongFieldCode", [] { return Raw(1, 0, 1, "0a a1 78"); },
                "Bad incoming packet PACKET req cmd = 0 [Ping] contextToDispatch = 0 contextToReply = 0 ver = 1 "
                "data[3] {0a a1 78}; ",
                "Another type expected: expected: 3, actual: 10"},
        Refusal{"PayloadCutShort", [] { return Raw(1, 1, 1, "0a"); },
                "Bad incoming packet PACKET req cmd = 1 [Note] contextToDispatch = 0 contextToReply = 0 ver = 1 "
                "data[1] {0a}; ",
                "Not enough byte to deserialize "},
        Refusal{"BytesLeftOver", [] { return Raw(1, 0, 1, "03 05 03 06"); },
                "Bad incoming packet PACKET req cmd = 0 [Ping] contextToDispatch = 0 contextToReply = 0 ver = 1 "
                "data[4] {03 05 03 06}; ",
                "After deserialization 2 bytes left unused"},
        Refusal{"DumpStopsAfter16Bytes",
                [] { return Raw(1, 2, 1, "0c 10 b0 000102030405060708090a0b0c0d0e0f 00"); },
                "Bad incoming packet PACKET req cmd = 2 [Blob] contextToDispatch = 0 contextToReply = 0 ver = 1 "
                "data[20] {0c 10 b0 00 01 02 03 04 05 06 07 08 09 0a 0b 0c (...)}; ",
                "After deserialization 1 bytes left unused"},
        Refusal{"CrcMismatch",
                [] {
                    Utils::ByteArray bytes = Raw(1, 0, 1, "03 05");
                    bytes.MutableData()[5] = 1;  // cmd 1: the CRC no longer fits
                    return bytes;
                },
                "CRC code mismatch: actual(584618175) != expected(4283320634)", "", true},
        Refusal{"PayloadSizeAboveTheLimit",
                [] { return Hex("01 00 00000000 00000000 00000000 00000001 ffffffff ff4e493a"); },
                "Payload size 4294967295 above the limit 16777216", "", true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(PacketAcceptTest, AnyNonZeroRequestFlagCountsAsRequest)
{
    Requests requests;
    VxProtocol::PackReceiver receiver(1, requests);
    receiver.AddData(Raw(2, 0, 1, "03 05"));
    const auto packet = receiver.NextPacket();
    ASSERT_NE(packet, nullptr);
    ASSERT_NE(packet->As<Ping>(), nullptr);
    EXPECT_EQ(packet->As<Ping>()->m_num, 5);
    EXPECT_EQ(packet->As<Note>(), nullptr);
}

TEST(PacketAcceptTest, RequesterRefusesRequests)
{
    Responses responses;
    VxProtocol::PackReceiver receiver(1, responses);
    receiver.AddData(Raw(1, 0, 1, "0a a0"));
    EXPECT_THROW(receiver.NextPacket(), VxProtocol::BadIncomingPacket);
}

TEST(PacketAcceptTest, PayloadAtTheLimitIsBufferedNotRefused)
{
    Requests requests;
    PackHeader h;
    h.isRequest = 1;
    h.cmd = CommandId(2);
    h.ver = 1;
    VxProtocol::PackReceiver good(1, requests);
    good.AddData(VxProtocol::MakeHeader(h, VxProtocol::kMaxPayloadSize));
    EXPECT_EQ(good.NextPacket(), nullptr);
    EXPECT_EQ(good.BufferedBytes(), 0u);
}

}  // namespace
