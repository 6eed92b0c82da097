/*
 * Feeds hand-written hex payloads to the reader and checks how each decoding ends. Each field is a
 * tag byte giving its type code, followed by the MessagePack value, so 03 05 is an int32 field
 * holding 5. The tags used are 00 bool, 01 uint8, 02 int16, 03 int32, 04 int64, 05 uint16, 06
 * uint32, 07 uint64, 08 float, 09 double, 0a text, 0b wide text, 0c byte array, 0e smart enum and
 * 0f vector. Refusals are grouped by the kind of error they must raise, and the plain tests pin
 * down what the reader accepts and how it fills records.
 */
#include <gtest/gtest.h>

#include <msgpack.hpp>

#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ESS/Exception.h"
#include "NyMeta/MsgPackDeserializer.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "TestRecords.h"
#include "Utils/TextEncodings.h"

namespace NyMetaTest {
namespace {

using NyMeta::NyMetaMsgpackSerializer;

// How a decoding ended.
enum class Ended { Decoded, EssException, TypeError, ParseError, ConversionError };

// The kind and text of the ending. The text is empty for a successful decode and for type errors.
struct Outcome {
    Ended ended;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o)
{
    // The kind prints as its enumerator's number, in the declaration order of Ended.
    return os << static_cast<int>(o.ended) << " \"" << o.text << "\"";
}

template <class TRecord>
Outcome Decode(TRecord& record, const std::string& hex)
{
    try {
        NyMetaMsgpackSerializer::Deserialize(record, FromHex(hex));
        return {Ended::Decoded, ""};
    } catch (const NyMeta::SmartEnum::ConvertionException& e) {
        return {Ended::ConversionError, Utils::UnicodeToUtf8(e.Message())};
    } catch (const ESS::Exception& e) {
        return {Ended::EssException, Utils::UnicodeToUtf8(e.Message())};
    } catch (const msgpack::type_error&) {
        // Only the kind of a type_error is compared, not its own text.
        return {Ended::TypeError, ""};
    } catch (const msgpack::unpack_error& e) {
        return {Ended::ParseError, e.what()};
    }
}

template <class TRecord>
std::function<Outcome()> Into(std::string hex)
{
    // Captures the hex by value and builds a fresh record on each run, so no case sees another
    // case's leftovers.
    return [hex] {
        TRecord record;
        return Decode(record, hex);
    };
}

// The items that the item fetch gives one by one, printed, and how it ended.
std::function<Outcome()> Items(std::string hex)
{
    return [hex] {
        const Utils::ByteArray payload = FromHex(hex);
        NyMeta::MsgPackDeserializer reader(payload);
        std::ostringstream items;
        try {
            msgpack::object_handle item;
            // Next yields one item at a time, printed in msgpack's object stream form, so a text
            // item shows in quotes.
            while (reader.Next(item))
                items << item.get() << ' ';
            return Outcome{Ended::Decoded, items.str() + std::to_string(reader.BytesLeft()) + " bytes left"};
        } catch (const msgpack::unpack_error& e) {
            return Outcome{Ended::ParseError, items.str() + e.what()};
        }
    };
}

struct RefusalCase {
    const char* name;
    std::function<Outcome()> decode;
    Ended ended;
    std::string text;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MsgPackRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MsgPackRefusalTest, EndsWithTheErrorOfItsKind)
{
    const Outcome outcome = GetParam().decode();
    EXPECT_EQ(outcome.ended, GetParam().ended) << outcome;
    EXPECT_EQ(outcome.text, GetParam().text);
}

// The prefix of a short read. The rest of the message names the type whose read ran out.
const std::string kNotEnough = "Not enough byte to deserialize ";
// The reader's full printed name for std::string, as it appears in its messages.
const std::string kStringName = "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >";

RefusalCase Ess(const char* name, std::function<Outcome()> decode, std::string text)
{
    return RefusalCase{name, std::move(decode), Ended::EssException, std::move(text)};
}

RefusalCase TypeError(const char* name, std::function<Outcome()> decode)
{
    return RefusalCase{name, std::move(decode), Ended::TypeError, ""};
}

RefusalCase ParseError(const char* name, std::function<Outcome()> decode)
{
    return RefusalCase{name, std::move(decode), Ended::ParseError, "parse error"};
}

// A bool tag is read as unsigned char, so ff does not fit and ends in a type_error, while an int32
// tag reads ff as -1 and ends in a tag mismatch. Counts beyond the payload are cut down by the
// bytes left: 0f ce ff ff ff ff with nothing after it makes one text item, and reading that item's
// tag runs short. Empty records take no bytes, so their count is refused outright. Forms outside
// the payload's MessagePack raise a parse error, even inside an array.
INSTANTIATE_TEST_SUITE_P(
    Payloads, MsgPackRefusalTest,
    ::testing::Values(
        // An empty payload: the name of the first tag's read.
        Ess("EmptyForInt", Into<One<std::int32_t>>(""), kNotEnough + "int"),
        Ess("EmptyForText", Into<One<std::string>>(""), kNotEnough + "int"),
        Ess("EmptyForBool", Into<One<bool>>(""), kNotEnough + "unsigned char"),
        Ess("EmptyForWide", Into<One<std::wstring>>(""), kNotEnough + "unsigned char"),
        Ess("EmptyForBytes", Into<One<Utils::ByteArray>>(""), kNotEnough + "unsigned char"),
        Ess("EmptyForSmartEnum", Into<One<Color>>(""), kNotEnough + "unsigned char"),
        Ess("EmptyForVector", Into<One<std::vector<std::string>>>(""), kNotEnough + "unsigned char"),
        // Truncated values and items.
        Ess("ValueMissing", Into<One<std::int32_t>>("03"), kNotEnough + "int"),
        Ess("ItemCutShort", Into<One<std::int32_t>>("03 d2 00 00"), kNotEnough + "int"),
        Ess("Int16Missing", Into<One<std::int16_t>>("02"), kNotEnough + "short"),
        Ess("UInt16Missing", Into<One<std::uint16_t>>("05"), kNotEnough + "unsigned short"),
        Ess("UInt32Missing", Into<One<std::uint32_t>>("06"), kNotEnough + "unsigned int"),
        Ess("Int64Missing", Into<One<std::int64_t>>("04"), kNotEnough + "__int64"),
        Ess("UInt64Missing", Into<One<std::uint64_t>>("07"), kNotEnough + "unsigned __int64"),
        Ess("FloatMissing", Into<One<float>>("08"), kNotEnough + "float"),
        Ess("DoubleMissing", Into<One<double>>("09 cb 00"), kNotEnough + "double"),
        Ess("TextMissing", Into<One<std::string>>("0a"), kNotEnough + kStringName),
        Ess("TextCutShort", Into<One<std::string>>("0a a3 61 62"), kNotEnough + kStringName),
        Ess("WideUnitMissing", Into<One<std::wstring>>("0b 02 61"), kNotEnough + "unsigned short"),
        Ess("BytesMissing", Into<One<Utils::ByteArray>>("0c 03"), kNotEnough + "raw bytes array"),
        Ess("BytesBeyondThePayload", Into<One<Utils::ByteArray>>("0c ce ff ff ff ff db ff ff ff ff 01 02"),
            kNotEnough + "raw bytes array"),
        Ess("SecondFieldMissing", Into<Two<std::int32_t, bool>>("03 05"), kNotEnough + "unsigned char"),
        // Wrong tags.
        Ess("TagOfAnotherType", Into<One<std::int32_t>>("0a 05"), "Another type expected: expected: 3, actual: 10"),
        Ess("NegativeTag", Into<One<std::int32_t>>("ff 05"), "Another type expected: expected: 3, actual: -1"),
        Ess("VectorTag", Into<One<std::vector<std::string>>>("0a 00"),
            "Another type expected: expected: 15, actual: 10"),
        Ess("SmartEnumTag", Into<One<Color>>("03 00"), "Another type expected: expected: 14, actual: 3"),
        Ess("ItemTagInVector", Into<One<std::vector<std::string>>>("0f 01 03 05"),
            "Another type expected: expected: 10, actual: 3"),
        TypeError("NegativeTagOfBool", Into<One<bool>>("ff 01")),
        // Leftovers.
        Ess("OneByteLeft", Into<One<std::int32_t>>("03 05 00"),
            "After deserialization 1 bytes left unused. Possibly wrong input data."),
        Ess("ThreeBytesLeft", Into<Empty>("01 02 03"),
            "After deserialization 3 bytes left unused. Possibly wrong input data."),
        // Values of another type or out of range.
        TypeError("BooleanForm", Into<One<bool>>("00 c3")), TypeError("Nil", Into<One<std::int32_t>>("03 c0")),
        TypeError("IntegerForFloat", Into<One<float>>("08 01")),
        TypeError("TextForInt", Into<One<std::int32_t>>("03 a1 61")),
        TypeError("IntForText", Into<One<std::string>>("0a 05")),
        TypeError("Int16Above", Into<One<std::int16_t>>("02 cd 9c 40")),
        TypeError("UInt8Negative", Into<One<std::uint8_t>>("01 ff")),
        TypeError("UInt8Above", Into<One<std::uint8_t>>("01 cd 01 00")),
        TypeError("Int32Above", Into<One<std::int32_t>>("03 ce 80 00 00 00")),
        TypeError("UInt64Negative", Into<One<std::uint64_t>>("07 ff")),
        TypeError("WideUnitAbove", Into<One<std::wstring>>("0b 01 ce 00 01 00 00")),
        TypeError("BytesWithoutRaw", Into<One<Utils::ByteArray>>("0c 03 05")),
        TypeError("SmartEnumAboveInt32", Into<One<Color>>("0e cf 00 00 00 01 00 00 00 00")),
        TypeError("Array", Into<One<std::int32_t>>("03 92 01 02")),
        TypeError("Map", Into<One<std::int32_t>>("03 81 01 02")),
        TypeError("DeeplyNestedArrays", Into<One<std::int32_t>>("03 " + RepeatHex("91", 5000) + " 01")),
        // Forms the payload never uses.
        ParseError("EightBitTextLength", Into<One<std::string>>("0a d9 03 61 62 63")),
        ParseError("Binary", Into<One<Utils::ByteArray>>("0c 03 c4 03 01 02 03")),
        ParseError("Binary16", Into<One<Utils::ByteArray>>("0c 03 c5 00 03 01 02 03")),
        ParseError("Extension", Into<One<std::int32_t>>("03 d4 01 02")),
        ParseError("ExtensionInsideAnArray", Into<One<std::int32_t>>("03 92 01 c7 01 05 00")),
        ParseError("NeverUsed", Into<One<std::int32_t>>("c1")),
        RefusalCase{"NeverUsedAfterTwoItems", Items("05 a2 61 62 c1"), Ended::ParseError, "5 \"ab\" parse error"},
        // Byte-array sizes against their raw item.
        Ess("RawLongerThanTheSize", Into<One<Utils::ByteArray>>("0c 03 a4 01 02 03 04"), "Wrong size"),
        Ess("RawShorterThanTheSize", Into<One<Utils::ByteArray>>("0c 03 a2 01 02"), "Wrong size"),
        // Smart enums outside their table.
        RefusalCase{"SmartEnumOutsideTheTable", Into<One<Color>>("0e 07"), Ended::ConversionError,
                    "Enum (NyMetaTest::Color) value 7 is not valid."},
        // Counts far beyond the payload fail where the payload ends.
        Ess("VectorCountBeyondThePayload", Into<One<std::vector<std::string>>>("0f ce ff ff ff ff"), kNotEnough + "int"),
        Ess("RecordVectorCountBeyondThePayload", Into<One<std::vector<Point>>>("0f ce ff ff ff ff 03 01 05 02"),
            kNotEnough + "int"),
        Ess("WideCountBeyondThePayload", Into<One<std::wstring>>("0b ce ff ff ff ff 61"), kNotEnough + "unsigned short"),
        Ess("VectorOfEmptyRecordsBeyondThePayload", Into<One<std::vector<Empty>>>("0f ce ff ff ff ff"),
            "Vector count 4294967295 exceeds the payload"),
        Ess("HugeTextHeader", Into<One<std::string>>("0a db ff ff ff ff 61"), kNotEnough + kStringName)),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A record with no fields has nothing to read, so a payload of no bytes is complete.
TEST(MsgPackReaderTest, EmptyPayloadOfARecordWithoutFieldsDecodes)
{
    Empty record;
    EXPECT_EQ(Decode(record, "").ended, Ended::Decoded);
}

// Tags and values in wider integer forms than needed are accepted. cc 0a is tag 10 in the 8-bit
// form, d2 00 00 00 03 is tag 3 in the 32-bit form, and a 64-bit form holding 255 fits a uint8.
TEST(MsgPackReaderTest, AcceptsLongerIntegerFormsThanTheWriterUses)
{
    One<std::string> text;
    ASSERT_EQ(Decode(text, "cc 0a a1 61").ended, Ended::Decoded);
    EXPECT_EQ(text.m_value, "a");

    One<std::int32_t> number;
    ASSERT_EQ(Decode(number, "d2 00 00 00 03 d2 00 00 00 05").ended, Ended::Decoded);
    EXPECT_EQ(number.m_value, 5);

    One<std::uint8_t> small;
    ASSERT_EQ(Decode(small, "01 cf 00 00 00 00 00 00 00 ff").ended, Ended::Decoded);
    EXPECT_EQ(small.m_value, 255);
}

TEST(MsgPackReaderTest, AnyNonZeroBoolIsTrue)
{
    One<bool> flag;
    // A fixint 2 and an 8-bit 255 both count as true; only zero is false.
    ASSERT_EQ(Decode(flag, "00 02").ended, Ended::Decoded);
    EXPECT_TRUE(flag.m_value);
    ASSERT_EQ(Decode(flag, "00 cc ff").ended, Ended::Decoded);
    EXPECT_TRUE(flag.m_value);
    ASSERT_EQ(Decode(flag, "00 00").ended, Ended::Decoded);
    EXPECT_FALSE(flag.m_value);
}

TEST(MsgPackReaderTest, FloatsTakeEitherPrecision)
{
    One<float> narrow;
    // A double form read into a float and a float form read into a double both decode to 1.5.
    ASSERT_EQ(Decode(narrow, "08 cb 3f f8 00 00 00 00 00 00").ended, Ended::Decoded);
    EXPECT_EQ(narrow.m_value, 1.5f);
    One<double> wide;
    ASSERT_EQ(Decode(wide, "09 ca 3f c0 00 00").ended, Ended::Decoded);
    EXPECT_EQ(wide.m_value, 1.5);
}

TEST(MsgPackReaderTest, EmptyByteArrayHasNoBlockAndTheNextFieldFollowsAtOnce)
{
    Two<Utils::ByteArray, std::int32_t> record;
    record.m_first = Utils::ByteArray(std::string("old"));
    // A size of 0 is followed by no raw item: the next field's tag comes directly after it, and
    // the old contents are dropped.
    ASSERT_EQ(Decode(record, "0c 00 03 05").ended, Ended::Decoded);
    EXPECT_TRUE(record.m_first.IsNull());
    EXPECT_EQ(record.m_second, 5);
}

TEST(MsgPackReaderTest, ByteArrayGetsABlockOfItsSize)
{
    One<Utils::ByteArray> record;
    ASSERT_EQ(Decode(record, "0c 03 a3 01 02 03").ended, Ended::Decoded);
    EXPECT_EQ(ToHex(record.m_value), "01 02 03");
    // The capacity equals the size, so the block was sized from the raw item rather than grown.
    EXPECT_EQ(record.m_value.Capacity(), 3u);
}

TEST(MsgPackReaderTest, VectorsTakeTheCountOfThePayload)
{
    One<std::vector<std::string>> record;
    record.m_value = {"x", "y", "z"};
    // The three old items are replaced by the one in the payload, and a count of 0 empties the
    // vector.
    ASSERT_EQ(Decode(record, "0f 01 0a a1 61").ended, Ended::Decoded);
    EXPECT_EQ(record.m_value, std::vector<std::string>{"a"});
    ASSERT_EQ(Decode(record, "0f 00").ended, Ended::Decoded);
    EXPECT_TRUE(record.m_value.empty());
}

TEST(MsgPackReaderTest, OverwritesWithoutClearingAndKeepsWhatWasReadOnFailure)
{
    Two<std::int32_t, std::string> record;
    record.m_first = 1;
    record.m_second = "kept";
    // 03 07 sets the first field to 7, then the second field fails on its tag. The 7 stays, and
    // the second field keeps its earlier text.
    EXPECT_EQ(Decode(record, "03 07 03").ended, Ended::EssException);
    EXPECT_EQ(record.m_first, 7);
    EXPECT_EQ(record.m_second, "kept");
}

TEST(MsgPackReaderTest, ItemsSpanningManyPortionsAreCollected)
{
    // Far beyond the unpacker's 8192-byte portions.
    const std::string bytes(100000, 'q');
    One<Utils::ByteArray> record;
    Utils::ByteArray payload;
    One<Utils::ByteArray> source;
    source.m_value = Utils::ByteArray(bytes);
    // A round trip through the serializer, so any exception from the decode fails the test.
    NyMetaMsgpackSerializer::Serialize(source, payload);
    NyMetaMsgpackSerializer::Deserialize(record, payload);
    ASSERT_EQ(record.m_value.Size(), bytes.size());
    // Compares the contents byte for byte, not just the size.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.m_value.Data()), bytes.size()), bytes);
}

}  // namespace
}  // namespace NyMetaTest
