#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestMessages.h"
#include "VxProtocol/BadIncomingPacket.h"
#include "VxProtocol/MakePacket.h"
#include "VxProtocol/PackReceiver.h"

namespace {

using VxProtocol::CommandId;
using VxProtocol::PackHeader;
using VxProtocol::PackReceiver;
using VxProtocol::Packet;
using namespace VxProtocolTest;

PackHeader RequestHeader(std::int32_t cmd)
{
    PackHeader h;
    h.isRequest = 1;
    h.cmd = CommandId(cmd);
    h.ver = 1;
    return h;
}

// Three requests of different sizes back to back: Ping 7, Note "hello", Ping -1.
struct Stream {
    Stream()
    {
        sizes.push_back(VxProtocol::MakePacket(RequestHeader(0), MakePing(7)).Size());
        bytes = VxProtocol::MakePacket(RequestHeader(0), MakePing(7));
        const Utils::ByteArray note = VxProtocol::MakePacket(RequestHeader(1), MakeNote("hello"));
        sizes.push_back(note.Size());
        bytes = Concat(bytes, note);
        const Utils::ByteArray last = VxProtocol::MakePacket(RequestHeader(0), MakePing(-1));
        sizes.push_back(last.Size());
        bytes = Concat(bytes, last);
    }

    Utils::ByteArray bytes;
    std::vector<std::uint32_t> sizes;
};

// Every packet the receiver gives now, as "Ping:7", "Note:hello".
std::vector<std::string> Drain(PackReceiver& receiver)
{
    std::vector<std::string> out;
    while (std::shared_ptr<Packet> p = receiver.NextPacket()) {
        if (auto ping = p->As<Ping>())
            out.push_back("Ping:" + std::to_string(ping->m_num));
        else if (auto note = p->As<Note>())
            out.push_back("Note:" + note->m_text);
        else
            out.push_back("?");
    }
    return out;
}

const std::vector<std::string> kAll{"Ping:7", "Note:hello", "Ping:-1"};

class PackReceiverTest : public ::testing::Test {
protected:
    Requests m_requests;
    Stream m_stream;
};

TEST_F(PackReceiverTest, StreamCutAtEveryPointGivesTheSamePackets)
{
    const std::uint32_t n = m_stream.bytes.Size();
    for (std::uint32_t cut = 0; cut <= n; ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        PackReceiver receiver(1, m_requests);
        receiver.AddData(Slice(m_stream.bytes, 0, cut));
        std::vector<std::string> got = Drain(receiver);
        receiver.AddData(Slice(m_stream.bytes, cut, n - cut));
        const std::vector<std::string> rest = Drain(receiver);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(got, kAll);
        EXPECT_EQ(receiver.BufferedBytes(), 0u);
    }
}

TEST_F(PackReceiverTest, StreamCutAtEveryPairOfPointsGivesTheSamePackets)
{
    const std::uint32_t n = m_stream.bytes.Size();
    for (std::uint32_t a = 0; a <= n; a += 6) {
        for (std::uint32_t b = a; b <= n; ++b) {
            PackReceiver receiver(1, m_requests);
            std::vector<std::string> got;
            for (auto [from, to] : {std::pair{0u, a}, std::pair{a, b}, std::pair{b, n}}) {
                receiver.AddData(Slice(m_stream.bytes, from, to - from));
                const std::vector<std::string> part = Drain(receiver);
                got.insert(got.end(), part.begin(), part.end());
            }
            ASSERT_EQ(got, kAll) << "cuts at " << a << " and " << b;
        }
    }
}

TEST_F(PackReceiverTest, OneBytePerChunkGivesEachPacketAfterItsLastByte)
{
    PackReceiver receiver(1, m_requests);
    std::vector<std::uint32_t> completedAt;
    std::vector<std::string> got;
    for (std::uint32_t i = 0; i < m_stream.bytes.Size(); ++i) {
        receiver.AddData(Slice(m_stream.bytes, i, 1));
        const std::vector<std::string> part = Drain(receiver);
        for (const std::string& p : part) {
            got.push_back(p);
            completedAt.push_back(i + 1);
        }
    }
    EXPECT_EQ(got, kAll);
    const std::vector<std::uint32_t> ends{m_stream.sizes[0], m_stream.sizes[0] + m_stream.sizes[1],
                                          m_stream.bytes.Size()};
    EXPECT_EQ(completedAt, ends);
}

TEST_F(PackReceiverTest, SeveralPacketsInOneChunkComeOutInOrder)
{
    PackReceiver receiver(1, m_requests);
    receiver.AddData(m_stream.bytes);
    EXPECT_EQ(Drain(receiver), kAll);
}

TEST_F(PackReceiverTest, ChunkEndingInsideTheThirdPacketKeepsItWaiting)
{
    PackReceiver receiver(1, m_requests);
    const std::uint32_t firstTwo = m_stream.sizes[0] + m_stream.sizes[1];
    const std::uint32_t cut = firstTwo + 26 + 1;  // the third header and one payload byte
    receiver.AddData(Slice(m_stream.bytes, 0, cut));
    EXPECT_EQ(Drain(receiver), (std::vector<std::string>{"Ping:7", "Note:hello"}));
    EXPECT_EQ(receiver.BufferedBytes(), 1u);  // the header was read and checked already
    receiver.AddData(Slice(m_stream.bytes, cut, m_stream.bytes.Size() - cut));
    EXPECT_EQ(Drain(receiver), (std::vector<std::string>{"Ping:-1"}));
}

// Dropping counts every packet once, also one begun before or ended after, and leaves the
// stream where the next packet starts.
TEST_F(PackReceiverTest, DroppedPacketsAreCountedWhereverTheStreamIsCut)
{
    const std::uint32_t n = m_stream.bytes.Size();
    for (std::uint32_t a = 0; a <= n; ++a) {
        for (std::uint32_t b = a; b <= n; b += 5) {
            PackReceiver receiver(1, m_requests);
            receiver.AddData(Slice(m_stream.bytes, 0, a));
            std::vector<std::string> got = Drain(receiver);
            std::size_t dropped = 0;
            receiver.AddData(Slice(m_stream.bytes, a, b - a));
            receiver.DropPackets(dropped);
            receiver.AddData(Slice(m_stream.bytes, b, n - b));
            const std::vector<std::string> rest = Drain(receiver);
            ASSERT_EQ(got.size() + dropped + rest.size(), kAll.size()) << "cuts at " << a << " and " << b;
            got.insert(got.end(), rest.begin(), rest.end());
            ASSERT_EQ(std::vector<std::string>(kAll.end() - static_cast<long>(rest.size()), kAll.end()), rest);
        }
    }
}

TEST_F(PackReceiverTest, EmptyAndNullChunksChangeNothing)
{
    PackReceiver receiver(1, m_requests);
    receiver.AddData(Utils::ByteArray());
    receiver.AddData(Utils::ByteArray(std::uint32_t{0}, std::uint8_t{0}, 8));
    EXPECT_EQ(receiver.BufferedBytes(), 0u);
    EXPECT_EQ(receiver.NextPacket(), nullptr);
}

TEST_F(PackReceiverTest, TwentyFiveBytesGiveNoPacketAndNoCheck)
{
    Utils::ByteArray garbage(25, 0xAB);
    PackReceiver receiver(1, m_requests);
    receiver.AddData(garbage);
    EXPECT_EQ(receiver.NextPacket(), nullptr);
    receiver.AddData(Utils::ByteArray(1, 0xAB));
    EXPECT_THROW(receiver.NextPacket(), VxProtocol::BadIncomingHeader);
    EXPECT_EQ(receiver.BufferedBytes(), 0u);  // the 26 bytes are consumed
}

TEST_F(PackReceiverTest, PacketWithoutPayloadIsCompleteWithItsHeader)
{
    // A record without fields has an empty payload.
    struct Nothing : VxProtocol::Message {
        std::shared_ptr<const NyMeta::Info> CreateInfo() const override
        {
            return std::make_shared<NyMeta::Info>(this);
        }
    };
    struct List : VxProtocol::CommandList {
        List() : CommandList(true) { Add<Nothing>(false); }
    } list;
    const Utils::ByteArray bytes = VxProtocol::MakePacket(RequestHeader(0), Nothing{});
    ASSERT_EQ(bytes.Size(), 26u);
    PackReceiver receiver(1, list);
    receiver.AddData(bytes);
    const std::shared_ptr<Packet> p = receiver.NextPacket();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Payload().Size(), 0u);
    EXPECT_NE(p->As<Nothing>(), nullptr);
}

TEST_F(PackReceiverTest, CorruptedPayloadPassesTheCrcAndFailsInTheDecoder)
{
    Utils::ByteArray bytes = VxProtocol::MakePacket(RequestHeader(1), MakeNote("hello"));
    bytes.MutableData()[26] = 0x03;  // the string's type code becomes int32
    PackReceiver receiver(1, m_requests);
    receiver.AddData(bytes);
    EXPECT_THROW(receiver.NextPacket(), VxProtocol::BadIncomingPacket);
    EXPECT_EQ(receiver.BufferedBytes(), 0u);
}

}  // namespace
