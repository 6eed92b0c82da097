#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Bytes.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "TestRecords.h"

namespace NyMetaTest {
namespace {

using NyMeta::NyMetaMsgpackSerializer;

std::string Encode(const NyMeta::ObjectBase& record)
{
    Utils::ByteArray out;
    NyMetaMsgpackSerializer::Serialize(record, out);
    return ToHex(out);
}

template <class T>
std::string EncodeOne(const T& value)
{
    One<T> record;
    record.m_value = value;
    return Encode(record);
}

// The two worked records of the wire format, written out by hand from its rules.
TEST(MsgPackWriterTest, NumberThenText)
{
    Message message;
    message.m_id = 5;
    message.m_name = "ab";
    EXPECT_EQ(Encode(message), "03 05 0a a2 61 62");
}

TEST(MsgPackWriterTest, BaseVectorNestedRecordAndEveryControlKind)
{
    Packet packet;
    packet.m_flag = true;
    packet.m_names = {"a", "bc"};
    packet.m_version.m_number = 300;
    packet.m_delta = -200;
    packet.m_gain = 1.5f;
    packet.m_title = L"\u00e9";
    const std::uint8_t data[] = {1, 2, 3};
    packet.m_data = Utils::ByteArray(data, 3);
    packet.m_event.FromInt(NyMeta::EnumValue{2}, true);
    packet.m_tail = Utils::ByteArray();
    EXPECT_EQ(Encode(packet),
              "00 01 "                    // base: bool true
              "0f 02 0a a1 61 0a a2 62 63 "  // vector of two texts
              "05 cd 01 2c "              // nested record: unsigned 16-bit 300, no tag of its own
              "03 d1 ff 38 "              // signed 32-bit -200
              "08 ca 3f c0 00 00 "        // float 1.5
              "0b 01 cc e9 "              // one UTF-16 unit U+00E9
              "0c 03 a3 01 02 03 "        // three bytes
              "0e 02 "                    // smart enum by its value
              "0c 00");                   // empty byte array
}

struct GoldenCase {
    const char* name;
    std::function<std::string()> encode;
    std::string expected;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class MsgPackGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(MsgPackGoldenTest, WritesTheseBytes)
{
    EXPECT_EQ(GetParam().encode(), GetParam().expected);
}

template <class T>
GoldenCase Field(const char* name, T value, std::string expected)
{
    return GoldenCase{name, [value] { return EncodeOne(value); }, std::move(expected)};
}

// "A", U+00E9 and U+20AC, n times: units of one, two and three packed bytes.
std::wstring MixedWide(int n)
{
    std::wstring text;
    for (int i = 0; i < n; ++i)
        text += L"A\u00e9\u20ac";
    return text;
}

Utils::ByteArray EmptyWithBlock()
{
    Utils::ByteArray bytes(std::uint32_t{0}, std::uint8_t{0}, 16);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Values, MsgPackGoldenTest,
    ::testing::Values(
        Field("BoolFalse", false, "00 00"), Field("BoolTrue", true, "00 01"),
        Field("UInt8Max", std::uint8_t{255}, "01 cc ff"), Field("UInt8Small", std::uint8_t{127}, "01 7f"),
        Field("Int16Min", std::int16_t{-32768}, "02 d1 80 00"), Field("Int16Max", std::int16_t{32767}, "02 cd 7f ff"),
        Field("Int32MinusOne", std::int32_t{-1}, "03 ff"), Field("Int32MinusThirtyTwo", std::int32_t{-32}, "03 e0"),
        Field("Int32MinusThirtyThree", std::int32_t{-33}, "03 d0 df"),
        Field("Int32MinusOneHundredTwentyNine", std::int32_t{-129}, "03 d1 ff 7f"),
        Field("Int32OneHundredTwentyEight", std::int32_t{128}, "03 cc 80"),
        Field("Int32SeventyThousand", std::int32_t{70000}, "03 ce 00 01 11 70"),
        Field("Int32Min", std::numeric_limits<std::int32_t>::min(), "03 d2 80 00 00 00"),
        Field("Int32Max", std::numeric_limits<std::int32_t>::max(), "03 ce 7f ff ff ff"),
        Field("Int64Min", std::numeric_limits<std::int64_t>::min(), "04 d3 80 00 00 00 00 00 00 00"),
        Field("Int64BelowInt32", std::int64_t{-2147483649LL}, "04 d3 ff ff ff ff 7f ff ff ff"),
        Field("Int64Max", std::numeric_limits<std::int64_t>::max(), "04 cf 7f ff ff ff ff ff ff ff"),
        Field("UInt16Max", std::uint16_t{65535}, "05 cd ff ff"), Field("UInt16Zero", std::uint16_t{0}, "05 00"),
        Field("UInt32Max", std::numeric_limits<std::uint32_t>::max(), "06 ce ff ff ff ff"),
        Field("UInt64AboveUInt32", std::uint64_t{4294967296ULL}, "07 cf 00 00 00 01 00 00 00 00"),
        Field("UInt64Max", std::numeric_limits<std::uint64_t>::max(), "07 cf ff ff ff ff ff ff ff ff"),
        Field("FloatZero", 0.0f, "08 ca 00 00 00 00"), Field("FloatMinusTwo", -2.0f, "08 ca c0 00 00 00"),
        Field("FloatMinusZeroKeepsItsSign", -0.0f, "08 ca 80 00 00 00"),
        Field("DoubleOneAndAHalf", 1.5, "09 cb 3f f8 00 00 00 00 00 00"),
        Field("DoubleZero", 0.0, "09 cb 00 00 00 00 00 00 00 00"),
        Field("TextEmpty", std::string(), "0a a0"),
        Field("TextBytesAsStored", std::string("\xd0\x9f"), "0a a2 d0 9f"),
        Field("Text31", std::string(31, 'a'), "0a bf " + RepeatHex("61", 31)),
        Field("Text32", std::string(32, 'a'), "0a da 00 20 " + RepeatHex("61", 32)),
        Field("Text65535", std::string(65535, 'a'), "0a da ff ff " + RepeatHex("61", 65535)),
        Field("Text65536", std::string(65536, 'a'), "0a db 00 01 00 00 " + RepeatHex("61", 65536)),
        Field("WideEmpty", std::wstring(), "0b 00"), Field("WideAscii", std::wstring(L"A"), "0b 01 41"),
        Field("Wide0080", std::wstring(L"\u0080"), "0b 01 cc 80"),
        Field("Wide20AC", std::wstring(L"\u20ac"), "0b 01 cd 20 ac"),
        Field("WideSurrogatePair", std::wstring(L"\U0001F600"), "0b 02 cd d8 3d cd de 00"),
        Field("WideLoneSurrogateAndBeyondUnicode", std::wstring{wchar_t(0xDC00), wchar_t(0x110000)},
              "0b 02 cd ff fd cd ff fd"),
        // More units than one encoded block holds, each of the three unit sizes across its ends.
        Field("Wide300Mixed", MixedWide(100), "0b cd 01 2c " + RepeatHex("41 cc e9 cd 20 ac", 100)),
        Field("BytesNull", Utils::ByteArray(), "0c 00"), Field("BytesEmptyWithBlock", EmptyWithBlock(), "0c 00"),
        Field("Bytes", Utils::ByteArray(std::string("\x01\xff")), "0c 02 a2 01 ff"),
        Field("Bytes32", Utils::ByteArray(32u, std::uint8_t{7}), "0c 20 da 00 20 " + RepeatHex("07", 32)),
        GoldenCase{"SmartEnumNegativeValue",
                   [] {
                       One<Color> record;
                       record.m_value.FromString("Blue", true);
                       return Encode(record);
                   },
                   "0e f9"},
        GoldenCase{"EnumValueAndItsVector",
                   [] {
                       WithEnumValue record;
                       record.m_code.m_value = -2;
                       record.m_codes = {NyMeta::EnumValue{1}, NyMeta::EnumValue{300}};
                       return Encode(record);
                   },
                   "0d fe 0f 02 0d 01 0d cd 01 2c"},
        Field("VectorEmpty", std::vector<std::string>(), "0f 00"),
        Field("VectorOfNumbersRepeatsTheTag", std::vector<double>{0.0, 1.5},
            "0f 02 09 cb 00 00 00 00 00 00 00 00 09 cb 3f f8 00 00 00 00 00 00"),
        GoldenCase{"VectorOfRecordsWithoutTags",
                   [] {
                       One<std::vector<Point>> record;
                       record.m_value.resize(2);
                       record.m_value[0].m_x = 1;
                       record.m_value[0].m_y = 2;
                       record.m_value[1].m_x = -1;
                       record.m_value[1].m_y = 256;
                       return Encode(record);
                   },
                   "0f 02 03 01 05 02 03 ff 05 cd 01 00"},
        GoldenCase{"RecordWithoutFields", [] { return Encode(Empty()); }, ""}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(MsgPackWriterTest, AppendsBehindWhatTheArrayHolds)
{
    Utils::ByteArray out(std::string("HDR"));
    Message message;
    message.m_id = 1;
    NyMetaMsgpackSerializer::Serialize(message, out);
    EXPECT_EQ(ToHex(out), "48 44 52 03 01 0a a0");
}

TEST(MsgPackWriterTest, ABufferSharedWithAnotherArrayStaysUnchanged)
{
    const Utils::ByteArray before(std::string("HDR"));
    Utils::ByteArray out = before;
    NyMetaMsgpackSerializer::Serialize(Message(), out);
    EXPECT_EQ(ToHex(before), "48 44 52");
    EXPECT_EQ(ToHex(out), "48 44 52 03 00 0a a0");
}

}  // namespace
}  // namespace NyMetaTest
