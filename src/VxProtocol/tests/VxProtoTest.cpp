/*
 * Tests of VxProto built on the request and response lists of TestMessages.h, driven without any
 * transport. Each Side pairs a protocol instance with vectors that collect the bytes it sends and
 * what its default handler takes. A test moves bytes from one side to the other by calling PutData
 * by hand. It then checks the dispatch results and the log lines that the fixture's LogCapture
 * records. The parameterised Misuse cases each run a lambda that must end the process with the
 * assertion text they name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "ProtoTestSupport.h"
#include "TestMessages.h"
#include "VxProtocol/BadIncomingPacket.h"
#include "VxProtocol/VxProto.h"

namespace {

using VxProtocol::Context;
using VxProtocol::ContextId;
using VxProtocol::Packet;
using namespace VxProtocolTest;

using Proto = VxProtocol::VxProto<1, Requests, Responses>;
using PacketPtr = std::shared_ptr<const Packet>;

// Ping and Note get readable text; any other type, such as Blob, gives "?".
std::string Describe(const PacketPtr& p)
{
    if (auto ping = p->As<Ping>())
        return "Ping:" + std::to_string(ping->m_num);
    if (auto note = p->As<Note>())
        return "Note:" + note->m_text;
    return "?";
}

// One endpoint with a log node of its own level, its sent packets and what its default
// handler received.
class Side {
public:
    // Members are built in declaration order, so the comma expression for m_levelSet sets the log
    // level before m_proto is constructed with m_log. The send function only stores the bytes, and
    // the default handler records the packet and returns true so that it counts as taken.
    Side(const std::string& name, bool responder, int level)
        : m_log(NyLogV2::LogRoot::RootLog(), name),
          m_levelSet((m_log.SetLevel(NyLogV2::LevelToMask(level), false), true)),
          m_proto(
              responder, m_log, [this](const Utils::ByteArray& bytes) { m_sent.push_back(bytes); },
              [this](const PacketPtr& p) {
                  m_received.push_back("default " + Describe(p));
                  return true;
              })
    {
    }

    NyLogV2::Log m_log;
    // Holds no information of its own; it exists so that SetLevel runs between building m_log and
    // building m_proto.
    bool m_levelSet;
    Proto m_proto;
    std::vector<Utils::ByteArray> m_sent;
    std::vector<std::string> m_received;
};

class VxProtoTest : public ::testing::Test {
protected:
    // Built anew for each test, and it replaces the root log directions, so Matching sees only the
    // lines written during the current test.
    ProtoTest::LogCapture m_capture;
};

// The controller is the requester and the engine the responder. Each side sends with its own list
// and decodes with the other list.
TEST_F(VxProtoTest, RequesterAndResponderExchangeMessages)
{
    Side controller("Ctl", /*responder=*/false, 7);
    Side engine("Eng", /*responder=*/true, 7);

    controller.m_proto.Send(ContextId(0), ContextId(0), MakePing(7));
    controller.m_proto.Send(ContextId(0), ContextId(0), MakeNote("start"));
    ASSERT_EQ(controller.m_sent.size(), 2u);
    // Only the first six bytes, twelve hex digits, are compared. The existing comments say what
    // these bytes mean.
    EXPECT_EQ(ToHex(controller.m_sent[0]).substr(0, 12), "010000000000");  // request, not quiet, cmd 0
    EXPECT_EQ(ToHex(controller.m_sent[1]).substr(0, 12), "010000000001");
    for (const Utils::ByteArray& b : controller.m_sent)
        engine.m_proto.PutData(b);
    EXPECT_EQ(engine.m_received, (std::vector<std::string>{"default Ping:7", "default Note:start"}));

    engine.m_proto.Send(ContextId(0), ContextId(0), MakeNote("info"));
    engine.m_proto.Send(ContextId(0), ContextId(0), MakePing(37));
    ASSERT_EQ(engine.m_sent.size(), 2u);
    EXPECT_EQ(ToHex(engine.m_sent[0]).substr(0, 12), "000000000000");  // response, cmd 0
    // Ping is quiet in Responses, so its header differs from the Note sent just before it.
    EXPECT_EQ(ToHex(engine.m_sent[1]).substr(0, 12), "000100000001");  // quiet, cmd 1
    for (const Utils::ByteArray& b : engine.m_sent)
        controller.m_proto.PutData(b);
    EXPECT_EQ(controller.m_received, (std::vector<std::string>{"default Note:info", "default Ping:37"}));
}

// At level 7 the packet lines show the payload length, data[2], but no byte dump.
TEST_F(VxProtoTest, InfoLevelLogsPacketLinesWithoutDump)
{
    Side controller("InfoCtl", false, 7);
    Side engine("InfoEng", true, 7);
    controller.m_proto.Send(ContextId(0), ContextId(0), MakePing(7));
    engine.m_proto.PutData(controller.m_sent[0]);
    EXPECT_EQ(m_capture.Matching("R.InfoCtl.proto|Info|Sending "),
              (std::vector<std::string>{"R.InfoCtl.proto|Info|Sending PACKET req cmd = 0 [Ping] contextToDispatch = 0 "
                                        "contextToReply = 0 ver = 1 data[2]"}));
    EXPECT_EQ(m_capture.Matching("R.InfoEng.proto|Info|Dispatch to "),
              (std::vector<std::string>{"R.InfoEng.proto|Info|Dispatch to 'default'[0]; PACKET req cmd = 0 [Ping] "
                                        "contextToDispatch = 0 contextToReply = 0 ver = 1 data[2]"}));
}

// At level 16 a byte dump follows the length, and the receiver's dispatch line carries the Packet
// tag instead of Info.
TEST_F(VxProtoTest, UserLevelAddsThePayloadDump)
{
    Side controller("DumpCtl", false, 16);
    Side engine("DumpEng", true, 16);
    controller.m_proto.Send(ContextId(0), ContextId(3), MakePing(7));
    engine.m_proto.PutData(controller.m_sent[0]);
    EXPECT_EQ(m_capture.Matching("R.DumpCtl.proto|Info|Sending "),
              (std::vector<std::string>{"R.DumpCtl.proto|Info|Sending PACKET req cmd = 0 [Ping] contextToDispatch = 0 "
                                        "contextToReply = 3 ver = 1 data[2] {03 07}"}));
    EXPECT_EQ(m_capture.Matching("R.DumpEng.proto|Packet|Dispatch to "),
              (std::vector<std::string>{"R.DumpEng.proto|Packet|Dispatch to 'default'[0]; PACKET req cmd = 0 [Ping] "
                                        "contextToDispatch = 0 contextToReply = 3 ver = 1 data[2] {03 07}"}));
}

// Ping is quiet in the Responses list. The packet is still dispatched, but no Sending or Dispatch
// line appears on either side.
TEST_F(VxProtoTest, QuietPacketsAreNotLoggedOnEitherSide)
{
    Side controller("QuietCtl", false, 16);
    Side engine("QuietEng", true, 16);
    engine.m_proto.Send(ContextId(0), ContextId(0), MakePing(1));
    controller.m_proto.PutData(engine.m_sent[0]);
    EXPECT_EQ(controller.m_received, (std::vector<std::string>{"default Ping:1"}));
    EXPECT_TRUE(m_capture.Matching("Sending ").empty());
    EXPECT_TRUE(m_capture.Matching("Dispatch to ").empty());
}

// The header is built by hand with the quiet bit set. The receiver goes by that bit, not by its
// own request list, where Ping is not quiet.
TEST_F(VxProtoTest, ReceiverFollowsTheQuietFlagInTheHeader)
{
    // Ping is not quiet in the request list, but this sender marked it quiet.
    VxProtocol::PackHeader h;
    h.isRequest = 1;
    h.quiet = 1;
    h.ver = 1;
    Side engine("FlagEng", true, 16);
    engine.m_proto.PutData(VxProtocol::MakePacket(h, MakePing(4)));
    EXPECT_EQ(engine.m_received, (std::vector<std::string>{"default Ping:4"}));
    EXPECT_TRUE(m_capture.Matching("Dispatch to ").empty());
}

// Both contexts use id 7. Only the one registered last is asked, and when it refuses, "first" is
// never tried.
TEST_F(VxProtoTest, ContextsSelectByIdLastRegisteredFirst)
{
    Side controller("CtxCtl", false, 7);
    Side engine("CtxEng", true, 7);
    std::vector<std::string> log;
    Context first(engine.m_proto, ContextId(7), "first", [&](const PacketPtr& p) {
        log.push_back("first " + Describe(p));
        return true;
    });
    bool secondTakes = true;
    Context second(engine.m_proto, ContextId(7), "second", [&](const PacketPtr& p) {
        log.push_back("second " + Describe(p));
        return secondTakes;
    });
    EXPECT_EQ(m_capture.Matching("R.CtxEng.proto|Info|Register context: "),
              (std::vector<std::string>{"R.CtxEng.proto|Info|Register context: 'first'[7]",
                                        "R.CtxEng.proto|Info|Register context: 'second'[7]"}));

    controller.m_proto.Send(ContextId(7), ContextId(0), MakePing(1));
    controller.m_proto.Send(ContextId(8), ContextId(0), MakePing(2));
    engine.m_proto.PutData(controller.m_sent[0]);
    engine.m_proto.PutData(controller.m_sent[1]);
    EXPECT_EQ(log, (std::vector<std::string>{"second Ping:1"}));
    // Id 8 has no context, so the default handler takes it. No warning is logged for this case, as
    // the count of one further down shows.
    EXPECT_EQ(engine.m_received, (std::vector<std::string>{"default Ping:2"}));
    EXPECT_EQ(m_capture.Matching("Dispatch to 'second'[7]; PACKET req cmd = 0 [Ping]").size(), 1u);

    // With "second" refusing, the same packet is logged once as a warning and then goes to the
    // default handler.
    secondTakes = false;
    engine.m_proto.PutData(controller.m_sent[0]);
    EXPECT_EQ(log, (std::vector<std::string>{"second Ping:1", "second Ping:1"}));
    EXPECT_EQ(engine.m_received, (std::vector<std::string>{"default Ping:2", "default Ping:1"}));
    EXPECT_EQ(m_capture.Matching("R.CtxEng.proto|Warning|Packet was not dispatched, try with default handler").size(),
              1u);
}

// A context with id 0 logs neither a register line nor an unregister line, and default dispatch is
// left as it was. A context with another id unregisters when its scope ends.
TEST_F(VxProtoTest, DefaultContextIsNeverRegistered)
{
    Side engine("DefEng", true, 7);
    {
        Context zero(engine.m_proto, ContextId(0), "zero", [](const PacketPtr&) { return true; });
        EXPECT_EQ(zero.ToString(), "'zero'[0]");
        EXPECT_TRUE(zero.IsDefault());
    }
    {
        Context other(engine.m_proto, ContextId(2), "other", [](const PacketPtr&) { return true; });
    }
    EXPECT_TRUE(m_capture.Matching("'zero'").empty());
    EXPECT_EQ(m_capture.Matching("R.DefEng.proto|Info|Unregister context: 'other'[2]").size(), 1u);
    Side controller("DefCtl", false, 7);
    controller.m_proto.Send(ContextId(0), ContextId(0), MakePing(1));
    engine.m_proto.PutData(controller.m_sent[0]);
    EXPECT_EQ(m_capture.Matching("Dispatch to 'default'[0]; ").size(), 1u);
}

TEST_F(VxProtoTest, PacketsAreDispatchedBeforePutDataReturns)
{
    Side controller("OrdCtl", false, 7);
    Side engine("OrdEng", true, 7);
    controller.m_proto.Send(ContextId(0), ContextId(0), MakePing(1));
    controller.m_proto.Send(ContextId(0), ContextId(0), MakePing(2));
    controller.m_proto.Send(ContextId(0), ContextId(0), MakeNote("split"));
    // Two packets in one chunk are both dispatched before PutData returns.
    engine.m_proto.PutData(Concat(controller.m_sent[0], controller.m_sent[1]));
    EXPECT_EQ(engine.m_received, (std::vector<std::string>{"default Ping:1", "default Ping:2"}));

    const Utils::ByteArray& third = controller.m_sent[2];
    // The Note arrives in three pieces. The first two leave it undispatched, and it is handled
    // only once the last piece arrives.
    engine.m_proto.PutData(Slice(third, 0, 10));
    engine.m_proto.PutData(Slice(third, 10, 20));
    EXPECT_EQ(engine.m_received.size(), 2u);
    engine.m_proto.PutData(Slice(third, 30, third.Size() - 30));
    EXPECT_EQ(engine.m_received.back(), "default Note:split");
}

// The ping in the chunk is dispatched before the response that follows it makes PutData throw
// BadIncomingPacket.
TEST_F(VxProtoTest, RefusedPacketLeavesPutDataAfterEarlierPacketsWereDispatched)
{
    Side controller("BadCtl", false, 7);
    Side engine("BadEng", true, 7);
    controller.m_proto.Send(ContextId(0), ContextId(0), MakePing(1));
    // A response where the engine expects requests.
    Side other("BadOther", true, 7);
    other.m_proto.Send(ContextId(0), ContextId(0), MakeNote("x"));
    EXPECT_THROW(engine.m_proto.PutData(Concat(controller.m_sent[0], other.m_sent[0])),
                 VxProtocol::BadIncomingPacket);
    EXPECT_EQ(engine.m_received, (std::vector<std::string>{"default Ping:1"}));
}

// Misuses of the packet layer: each ends the process with its assertion.
struct Misuse {
    // Used for the test name and for PrintTo.
    const char* name;
    // Runs inside EXPECT_ASSERTION and must end with the assertion named by message.
    void (*run)();
    std::string message;
};

// Makes gtest print a case by its name instead of as raw bytes.
void PrintTo(const Misuse& c, std::ostream* os)
{
    *os << c.name;
}

class VxProtoMisuseTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(VxProtoMisuseTest, EndsWithItsAssertion)
{
    EXPECT_ASSERTION(GetParam().run(), GetParam().message);
}

// Appears in neither list, so Send has no command for it.
struct Unlisted : VxProtocol::Message {
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override { return std::make_shared<NyMeta::Info>(this); }
};

// The name generator reuses Misuse::name, so each name must be unique and usable as a gtest
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Contracts, VxProtoMisuseTest,
    ::testing::Values(
        Misuse{"SendTypeNotInSendList",
               [] {
                   Side engine("M1", true, 7);
                   engine.m_proto.Send(ContextId(0), ContextId(0), Unlisted{});
               },
               "Sending bad packet with type " + VxProtocol::MessageTypeName<Unlisted>()},
        Misuse{"NoHandlerTakesThePacket",
               [] {
                   NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "M2");
                   // The only handler refuses every packet, so a packet arriving for the default
                   // context is taken by no one.
                   Proto engine(true, log, [](const Utils::ByteArray&) {}, [](const PacketPtr&) { return false; });
                   Side controller("M2c", false, 7);
                   controller.m_proto.Send(ContextId(0), ContextId(0), MakePing(1));
                   engine.PutData(controller.m_sent[0]);
               },
               "ok"},
        Misuse{"NoSendFunction",
               [] {
                   NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "M3");
                   // The send function is null and the constructor asserts on it.
                   Proto engine(true, log, nullptr, [](const PacketPtr&) { return true; });
               },
               "m_sendFn"},
        Misuse{"TypeAddedTwice",
               [] {
                   struct Twice : VxProtocol::CommandList {
                       Twice() : CommandList(true)
                       {
                           Add<Ping>(false);
                           // The same type added twice fails, even with a different quiet flag.
                           Add<Ping>(true);
                       }
                   } list;
               },
               "TypeToCommand(name).IsBad()"},
        Misuse{"CreateOutsideTheList",
               [] {
                   Requests list;
                   // Requests has commands 0 to 2, so index 3 is out of range.
                   list.Create(VxProtocol::CommandId(3), Utils::ByteArray());
               },
               "Utils::ValidateIndex(m_types, i)"},
        Misuse{"ContextWithoutDescription",
               [] {
                   Side engine("M6", true, 7);
                   Context c(engine.m_proto, ContextId(1), "", [](const PacketPtr&) { return true; });
               },
               "!m_desc.empty()"},
        Misuse{"ContextWithoutHandler",
               [] {
                   Side engine("M7", true, 7);
                   Context c(engine.m_proto, ContextId(1), "x", nullptr);
               },
               "m_handlerFn"},
        Misuse{"UnregisterUnknownContext",
               [] {
                   Side engine("M8", true, 7);
                   Side other("M8o", true, 7);
                   Context c(engine.m_proto, ContextId(1), "x", [](const PacketPtr&) { return true; });
                   // c was registered only with engine, so removing it from other finds no entry
                   // to remove.
                   other.m_proto.UnregisterContext(&c);
               },
               "Utils::RemoveAllByValue(m_handlers, p) == 1"},
        Misuse{"PacketTextOfShortArray",
               [] { Packet::ToString(VxProtocol::PackHeader{}, Hex("01 02"), "", false, true); },
               "payloadOffset <= payload.Size()"}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
