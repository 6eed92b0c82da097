/*
 * Tests the control messages, their command lists and their wire bytes. A table of MessageCase
 * entries drives a sender endpoint built as the case's side. The bytes it emits are captured,
 * their header is parsed, and then they are fed to an endpoint of the other side. The text from
 * each case's send and read closures must match. Golden payloads go straight through the msgpack
 * serializer with no header, and separate tests check ToString text and that payloads which are
 * too short or too long fail to decode.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "NyLogV2/LogRoot.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "ProtoTestSupport.h"
#include "Utils/TextEncodings.h"
#include "VoxmereControl/CommandLists.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"
#include "VxProtocol/VxProto.h"

namespace {

using namespace VoxmereControl;
using Proto = VxProtocol::VxProto<1, RequestList, RespList>;
using PacketPtr = std::shared_ptr<const VxProtocol::Packet>;

std::string Hex(const Utils::ByteArray& bytes, std::uint32_t offset = 0)
{
    return bytes.ToString(0, offset);
}

// Builds a device record with both names, for requests and list updates that nest device records.
AudioDevice Device(const std::wstring& pj, const std::wstring& ui)
{
    AudioDevice d;
    d.m_pjName = pj;
    d.m_uiName = ui;
    return d;
}

// One entry of a command list: the message is sent by its side's endpoint and read back by
// the other side's.
struct MessageCase {
    // Also the gtest parameter name, so it must be unique: DevVolume is in both lists and is told
    // apart only by the FromEngine/ToEngine suffix.
    std::string name;
    // True builds the sender as the responding side, so the message comes from RespList and its
    // header must carry isRequest 0.
    bool fromEngine;
    // The message's index within its own list, compared with the header's cmd.
    std::int32_t cmd;
    // Quiet messages must leave no "Sending PACKET" or "Dispatch to" log lines, and the others
    // must leave at least one of each.
    bool quiet;
    // Sends a filled message through the endpoint; returns its text.
    std::function<std::wstring(Proto&)> send;
    // The received packet's message text, empty when it is not of the case's type.
    std::function<std::wstring(const PacketPtr&)> read;
};

// Lets gtest print a failing parameter by name instead of dumping the closures' bytes.
void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

template <class T>
MessageCase Case(bool fromEngine, std::int32_t cmd, bool quiet, std::function<void(T&)> fill)
{
    // Only the text after the last ':' is kept, so a name like A::DevVolume gives DevVolume; with
    // no ':' rfind is npos, npos + 1 wraps to 0, and the whole name is kept.
    const std::string name = Platform::PrettyTypeName(VxProtocol::MessageTypeName<T>());
    return MessageCase{name.substr(name.rfind(':') + 1) + (fromEngine ? "FromEngine" : "ToEngine"), fromEngine, cmd,
                       quiet,
                       [fill](Proto& p) {
                           // The text is taken from the same filled message that is sent, and both
                           // context ids are 0, which the header check expects.
                           T msg;
                           fill(msg);
                           p.Send(VxProtocol::ContextId(0), VxProtocol::ContextId(0), msg);
                           return msg.ToString();
                       },
                       [](const PacketPtr& packet) {
                           // As<T> yields null for a packet of another type; the empty string then
                           // fails the text comparison.
                           const std::shared_ptr<T> msg = packet->As<T>();
                           return msg ? msg->ToString() : std::wstring();
                       }};
}

// Within each side the entries run in command order, 0..13 for requests and 0..5 for responses,
// matching the counts CommandListsTest asserts.
const std::vector<MessageCase> kMessages{
    Case<StreamStartData>(false, 0, false,
                          [](auto& m) {
                              m.m_name = "call-1";
                              m.m_localSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n";
                              m.m_remoteSdp = "v=0\r\nm=audio 8100 RTP/AVP 0\r\n";
                          }),
    Case<StreamStopData>(false, 1, false, [](auto& m) { m.m_name = "call-1"; }),
    Case<GlobalState>(false, 2, false,
                      [](auto& m) {
                          m.m_muted = true;
                          m.m_micTrackiinkEnabled = true;
                      }),
    Case<DtmfData>(false, 3, false,
                   [](auto& m) {
                       m.m_streamName = "call-1";
                       m.m_digits = "123#";
                   }),
    Case<DtmfPlayer>(false, 4, false,
                     [](auto& m) {
                         m.m_name = "player";
                         m.m_dtmf = "*0";
                         m.m_withOffset = true;
                     }),
    Case<DtmfDetector>(false, 5, false,
                       [](auto& m) {
                           m.m_name = "det";
                           m.m_start = true;
                       }),
    Case<SetAudioDeviceRequest>(false, 6, false,
                                [](auto& m) {
                                    // The UI name mixes a Latin-1 letter with a character outside
                                    // the Basic Multilingual Plane, so the wide-string encoding
                                    // must survive a multi-unit character.
                                    m.m_microphone = Device(L"mic pj", L"Mikrofon \u00e4\U0001F600");
                                    m.m_speaker = Device(L"spk pj", L"Speaker");
                                }),
    Case<SetSpkDigitalLevel>(false, 7, false, [](auto& m) { m.m_level = 80; }),
    Case<SetMicDigitalLevel>(false, 8, false, [](auto& m) { m.m_level = -3; }),
    Case<DevVolume>(false, 9, false,
                    [](auto& m) {
                        m.m_deviceType = 2;
                        m.m_deviceName = L"Mic";
                        m.m_deviceVolume = 0.25f;
                    }),
    Case<MicLevelTrackingEnable>(false, 10, false, [](auto& m) { m.m_enable = true; }),
    Case<AgcCtrl>(false, 11, false, [](auto& m) { m.m_enable = true; }),
    Case<TestAudioDev>(false, 12, false, [](auto& m) { m._ = true; }),
    Case<SpkMp3Binary>(false, 13, false,
                       [](auto& m) { m.m_data = Utils::ByteArray(70000, std::uint8_t{0xFB}); }),
    Case<Error>(true, 0, false, [](auto& m) { m.m_err = L"failed"; }),
    Case<ClientInfo>(true, 1, false,
                     [](auto& m) {
                         m.m_jsonInfo = L"{\"version\": \"1.0\"}";
                         m.m_ringtonExists = true;
                     }),
    Case<ClientEvent>(true, 2, false,
                      [](auto& m) {
                          m.m_sender = "det";
                          m.m_type = ClientEventType(ClientEventType::DtmfDetected);
                          m.m_data = {"1", "2"};
                      }),
    Case<AudioDeviceListUpdate>(true, 3, false,
                                [](auto& m) {
                                    m.m_speakers.m_devices = {Device(L"a", L"A"), Device(L"b", L"B")};
                                    m.m_speakers.m_default = 1;
                                    m.m_microphones.m_devices = {Device(L"c", L"C")};
                                    m.m_microphones.m_input = true;
                                    // -1 as the default index; the golden EmptyDeviceLists case
                                    // shows it written as ff.
                                    m.m_microphones.m_default = -1;
                                }),
    Case<DevVolume>(true, 4, false,
                    [](auto& m) {
                        m.m_deviceType = 1;
                        m.m_deviceName = L"Speaker";
                        m.m_deviceVolume = 0.5f;
                    }),
    Case<MicLevelTracking>(true, 5, true, [](auto& m) { m.m_level = 37; }),
};

class ControlMessageTest : public ::testing::TestWithParam<MessageCase> {
protected:
    // A fresh fixture per test, so Matching sees only this test's log lines.
    ProtoTest::LogCapture m_capture;
};

TEST_P(ControlMessageTest, RoundTripsWithItsCommandIdAndQuietFlag)
{
    const MessageCase& c = GetParam();
    NyLogV2::Log log(NyLogV2::LogRoot::RootLog(), "Msg");
    std::vector<Utils::ByteArray> sent;
    std::vector<PacketPtr> received;
    // The sender stores every byte block it writes, and exactly one block is expected per message;
    // its dispatch callback is never reached.
    Proto sender(c.fromEngine, log, [&](const Utils::ByteArray& b) { sent.push_back(b); },
                 [](const PacketPtr&) { return true; });
    // The opposite side, which writes nothing and collects each dispatched packet.
    Proto receiver(!c.fromEngine, log, [](const Utils::ByteArray&) {}, [&](const PacketPtr& p) {
        received.push_back(p);
        return true;
    });

    const std::wstring text = c.send(sender);
    ASSERT_EQ(sent.size(), 1u);
    const VxProtocol::StreamPackHeader h = VxProtocol::ParseHeader(sent[0].Data());
    EXPECT_EQ(h.isRequest, c.fromEngine ? 0 : 1);
    EXPECT_EQ(h.quiet, c.quiet ? 1 : 0);
    EXPECT_EQ(h.cmd.Value(), c.cmd);
    EXPECT_EQ(h.contextToDispatch.Value(), 0);
    EXPECT_EQ(h.ver, 1);
    // The header takes 26 bytes, so a 2-byte payload such as "03 32" makes a 28-byte block with
    // dataSize 2.
    EXPECT_EQ(h.dataSize, sent[0].Size() - 26);

    // The whole block goes in one call, so exactly one packet must come out.
    receiver.PutData(sent[0]);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(c.read(received[0]), text);
    // An empty match list must coincide with quiet: a quiet message logs neither line, and any
    // other message logs at least one of each.
    EXPECT_EQ(m_capture.Matching("Sending PACKET").empty(), c.quiet);
    EXPECT_EQ(m_capture.Matching("Dispatch to").empty(), c.quiet);
}

INSTANTIATE_TEST_SUITE_P(Lists, ControlMessageTest, ::testing::ValuesIn(kMessages),
                         [](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

TEST(CommandListsTest, ListsHoldTheTypesInWireOrder)
{
    const RequestList requests;
    const RespList responses;
    EXPECT_TRUE(requests.IsRequest());
    EXPECT_FALSE(responses.IsRequest());
    EXPECT_EQ(requests.Count(), 14);
    EXPECT_EQ(responses.Count(), 6);
    // DevVolume is in both lists under different ids, 9 as a request and 4 as a response.
    EXPECT_EQ(requests.TypeToCommand(VxProtocol::MessageTypeName<DevVolume>()).Value(), 9);
    EXPECT_EQ(responses.TypeToCommand(VxProtocol::MessageTypeName<DevVolume>()).Value(), 4);
    // A type missing from a list maps to a bad id rather than throwing.
    EXPECT_TRUE(responses.TypeToCommand(VxProtocol::MessageTypeName<StreamStartData>()).IsBad());
    for (std::int32_t i = 0; i < requests.Count(); ++i)
        EXPECT_FALSE(requests.Entry(VxProtocol::CommandId(i)).m_quiet);
    for (std::int32_t i = 0; i < responses.Count(); ++i)
        EXPECT_EQ(responses.Entry(VxProtocol::CommandId(i)).m_quiet, i == 5);
}

// Payloads written out by hand: each field is its type code and its value, nested records
// inline, vectors as code 15 and a count.
struct GoldenPayload {
    const char* name;
    std::function<Utils::ByteArray()> serialize;
    const char* hex;
};

void PrintTo(const GoldenPayload& c, std::ostream* os)
{
    *os << c.name;
}

// Serializes only the message body, with no protocol header, so the bytes can be compared against
// hand-written hex.
template <class T>
std::function<Utils::ByteArray()> Payload(std::function<void(T&)> fill)
{
    return [fill] {
        T msg;
        fill(msg);
        Utils::ByteArray out;
        NyMeta::NyMetaMsgpackSerializer::Serialize(msg, out);
        return out;
    };
}

class GoldenPayloadTest : public ::testing::TestWithParam<GoldenPayload> {};

TEST_P(GoldenPayloadTest, WritesTheBytes)
{
    // The expected strings are lowercase hex bytes separated by single spaces.
    EXPECT_EQ(Hex(GetParam().serialize()), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    Wire, GoldenPayloadTest,
    ::testing::Values(
        GoldenPayload{"SetMicDigitalLevel50", Payload<SetMicDigitalLevel>([](auto& m) { m.m_level = 50; }), "03 32"},
        GoldenPayload{"StreamStopDataS1", Payload<StreamStopData>([](auto& m) { m.m_name = "s1"; }),
                      "0a a2 73 31"},
        GoldenPayload{"ClientEventDetectedWithoutDigits",
                      Payload<ClientEvent>([](auto& m) {
                          m.m_sender = "d";
                          m.m_type = ClientEventType(ClientEventType::DtmfDetected);
                      }),
                      "0a a1 64 0e 02 0f 00"},
        GoldenPayload{"ClientEventWithDigits",
                      Payload<ClientEvent>([](auto& m) {
                          m.m_sender = "d";
                          m.m_type = ClientEventType(ClientEventType::DtmfOffsPlayCompleted);
                          m.m_data = {"5"};
                      }),
                      "0a a1 64 0e 01 0f 01 0a a1 35"},
        GoldenPayload{"TestAudioDevIsNeverEmpty", Payload<TestAudioDev>([](auto&) {}), "00 00"},
        GoldenPayload{"EmptyDeviceLists",
                      Payload<AudioDeviceListUpdate>([](auto& m) {
                          m.m_speakers.m_default = -1;
                          m.m_microphones.m_input = true;
                          m.m_microphones.m_default = -1;
                      }),
                      "0f 00 00 00 03 ff 0f 00 00 01 03 ff"},
        GoldenPayload{"DeviceRequestNestsTwoRecords",
                      Payload<SetAudioDeviceRequest>([](auto& m) {
                          m.m_microphone = Device(L"m", L"M");
                          m.m_speaker = Device(L"s", L"S");
                      }),
                      "0b 01 6d 0b 01 4d 0b 01 73 0b 01 53"}),
    [](const ::testing::TestParamInfo<GoldenPayload>& info) { return std::string(info.param.name); });

TEST(ControlMessageTextTest, GlobalStateNamesItsFieldsAsDeclared)
{
    GlobalState state;
    state.m_muted = true;
    // The text is converted to UTF-8 so that std::string::find can search it.
    const std::string text = Utils::UnicodeToUtf8(state.ToString());
    // The field name must appear exactly as it is spelled in the declaration.
    EXPECT_NE(text.find("m_micTrackiinkEnabled"), std::string::npos) << text;
    EXPECT_NE(text.find("true"), std::string::npos) << text;
}

TEST(ControlMessageTextTest, NewClientEventIsPlayCompleted)
{
    // A default-constructed ClientEvent's type is DtmfPlayCompleted.
    EXPECT_EQ(ClientEvent().m_type.ToString(), "DtmfPlayCompleted");
    EXPECT_EQ(ClientEventType(ClientEventType::DtmfDetected).CastToInt(), 2);
}

TEST(ControlMessageDecodeTest, CutOrLongPayloadFailsTheDecoding)
{
    const RequestList requests;
    const VxProtocol::CommandId level = requests.TypeToCommand(VxProtocol::MessageTypeName<SetMicDigitalLevel>());
    // The field code alone is too short and throws; the same field repeated leaves trailing bytes
    // and also throws; only the exact two bytes decode to level 50.
    EXPECT_ANY_THROW(requests.Create(level, Utils::ByteArray(std::string("\x03"))));
    EXPECT_ANY_THROW(requests.Create(level, Utils::ByteArray(std::string("\x03\x32\x03\x32"))));
    const auto ok = requests.Create(level, Utils::ByteArray(std::string("\x03\x32")));
    EXPECT_EQ(std::dynamic_pointer_cast<SetMicDigitalLevel>(ok)->m_level, 50);
}

}  // namespace
