#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ESS/Exception.h"
#include "NyMeta/NyMetaObjectClearProcessor.h"
#include "TestRecords.h"
#include "Utils/TextEncodings.h"

namespace NyMetaTest {

struct Printed : Cached {
    bool m_on = true;
    std::uint8_t m_letter = 65;
    std::string m_text = "say \"hi\"";
    std::wstring m_wide = L"\u20ac";
    std::vector<std::string> m_names = {"a", "b"};
    std::vector<Point> m_points = std::vector<Point>(2);
    std::vector<double> m_none;
    Point m_origin;
    Stamp m_stamp;
    Color m_color;
    float m_gain = 0.1f;
    double m_big = 1e7;
    std::int16_t m_low = -5;

    Printed()
    {
        m_points[0].m_x = 1;
        m_points[1].m_y = 2;
        m_stamp.m_seconds = 30;
        m_color.FromString("Blue", true);
    }

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_on", &m_on);
        info->AddField("m_letter", &m_letter);
        info->AddField("m_text", &m_text);
        info->AddField("m_wide", &m_wide);
        info->AddField("m_names", &m_names);
        info->AddField("m_points", &m_points);
        info->AddField("m_none", &m_none);
        info->AddField("m_origin", &m_origin);
        info->AddField("m_stamp", &m_stamp);
        info->AddField("m_color", &m_color);
        info->AddField("m_gain", &m_gain);
        info->AddField("m_big", &m_big);
        info->AddField("m_low", &m_low);
        return info;
    }
};

namespace {

TEST(ToStringTest, PrintsEveryFieldIndentedInDescriptionOrder)
{
    const std::wstring expected =
        L"type = NyMetaTest::Printed: {\n"
        L"   m_on: true\n"
        L"   m_letter: 65\n"
        L"   m_text: \"say \"hi\"\"\n"
        L"   m_wide: \"\u20ac\"\n"
        L"   m_names[2]: [\n"
        L"      \"a\",\n"
        L"      \"b\"\n"
        L"   ]\n"
        L"   m_points[2]: [\n"
        L"      {\n"
        L"         m_x: 1\n"
        L"         m_y: 0\n"
        L"      },\n"
        L"      {\n"
        L"         m_x: 0\n"
        L"         m_y: 2\n"
        L"      }\n"
        L"   ]\n"
        L"   m_none[0]: [\n"
        L"   ]\n"
        L"   m_origin:    {\n"
        L"      m_x: 0\n"
        L"      m_y: 0\n"
        L"   }\n"
        L"   m_stamp: <30 s>\n"
        L"   m_color: Blue\n"
        L"   m_gain: 0.1\n"
        L"   m_big: 1e+07\n"
        L"   m_low: -5\n"
        L"}\n";
    EXPECT_EQ(Utils::UnicodeToUtf8(Printed().ToString()), Utils::UnicodeToUtf8(expected));
}

TEST(ToStringTest, OverrideReplacesTheWholeText)
{
    Stamp stamp;
    stamp.m_seconds = 4;
    EXPECT_TRUE(stamp.ToString() == L"<4 s>");
}

struct BytesCase {
    const char* name;
    Utils::ByteArray bytes;
    std::wstring expected;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class ByteArrayTextTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(ByteArrayTextTest, ShowsSizeAndAtMostTwentyBytes)
{
    One<Utils::ByteArray> record;
    record.m_value = GetParam().bytes;
    const std::wstring text = record.ToString();
    const std::wstring line = text.substr(text.find(L"m_value: ") + 9);
    EXPECT_EQ(Utils::UnicodeToUtf8(line), Utils::UnicodeToUtf8(GetParam().expected + L"\n}\n"));
}

Utils::ByteArray Counting(std::uint32_t n)
{
    Utils::ByteArray bytes(n, 0);
    for (std::uint32_t i = 0; i < n; ++i)
        bytes.MutableData()[i] = static_cast<std::uint8_t>(i * 13);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ByteArrayTextTest,
    ::testing::Values(
        BytesCase{"Null", Utils::ByteArray(), L"[0] \"\""},
        BytesCase{"Two", Utils::ByteArray(std::string("\x0a\xff")), L"[2] \"0a ff \""},
        BytesCase{"Twenty", Counting(20),
                  L"[20] \"00 0d 1a 27 34 41 4e 5b 68 75 82 8f 9c a9 b6 c3 d0 dd ea f7 \""},
        BytesCase{"TwentyOne", Counting(21),
                  L"[21] \"00 0d 1a 27 34 41 4e 5b 68 75 82 8f 9c a9 b6 c3 d0 dd ea f7 ...\""}),
    [](const ::testing::TestParamInfo<BytesCase>& info) { return std::string(info.param.name); });

TEST(ClearTest, ResetsEveryFieldOfEveryKind)
{
    AllTypes record;
    record.m_bool = true;
    record.m_u8 = 1;
    record.m_i16 = 2;
    record.m_i32 = 3;
    record.m_i64 = 4;
    record.m_u16 = 5;
    record.m_u32 = 6;
    record.m_u64 = 7;
    record.m_float = -8;
    record.m_double = -9;
    record.m_text = std::string(100, 't');
    record.m_wide = L"w";
    record.m_bytes = Utils::ByteArray(std::string("bytes"));
    record.m_color.FromString("Blue", true);
    record.m_names = {"n"};
    record.m_points.resize(3);
    record.m_levels = {1.0};
    record.m_origin.m_x = 11;
    record.m_origin.m_y = 12;
    const Utils::ByteArray shared = record.m_bytes;
    const std::size_t textCapacity = record.m_text.capacity();

    NyMeta::ClearObject(&record);

    EXPECT_FALSE(record.m_bool);
    EXPECT_EQ(record.m_u8 + record.m_i16 + record.m_i32 + record.m_i64 + record.m_u16 + record.m_u32 + record.m_u64, 0);
    EXPECT_EQ(record.m_float, 0.0f);
    EXPECT_FALSE(std::signbit(record.m_float));
    EXPECT_EQ(record.m_double, 0.0);
    EXPECT_FALSE(std::signbit(record.m_double));
    EXPECT_TRUE(record.m_text.empty());
    EXPECT_EQ(record.m_text.capacity(), textCapacity);
    EXPECT_TRUE(record.m_wide.empty());
    EXPECT_FALSE(record.m_bytes.IsNull());
    EXPECT_EQ(record.m_bytes.Size(), 0u);
    EXPECT_EQ(record.m_bytes.Capacity(), 5u);
    // The array that shared the block keeps its bytes.
    EXPECT_EQ(ToHex(shared), "62 79 74 65 73");
    EXPECT_EQ(record.m_color.ToString(), "Red");
    EXPECT_TRUE(record.m_names.empty());
    EXPECT_TRUE(record.m_points.empty());
    EXPECT_TRUE(record.m_levels.empty());
    EXPECT_EQ(record.m_origin.m_x, 0);
    EXPECT_EQ(record.m_origin.m_y, 0);
}

TEST(ClearTest, ByteArrayWithoutBlockStaysWithout)
{
    One<Utils::ByteArray> record;
    NyMeta::ClearObject(&record);
    EXPECT_TRUE(record.m_value.IsNull());
}

TEST(ClearTest, SmartEnumWithoutAZeroEntryStopsTheClearing)
{
    Strict record;
    record.m_before = 1;
    record.m_level.FromString("Two", true);
    record.m_after = 3;
    try {
        NyMeta::ClearObject(&record);
        FAIL() << "no exception";
    } catch (const NyMeta::SmartEnum::ConvertionException& e) {
        EXPECT_EQ(Utils::UnicodeToUtf8(e.Message()), "Enum (NyMetaTest::NoZero) value 0 is not valid.");
    }
    EXPECT_EQ(record.m_before, 0);
    EXPECT_EQ(record.m_level.ToString(), "Two");
    EXPECT_EQ(record.m_after, 3);
}

TEST(ClearTest, MessagesStartEmpty)
{
    const Message message;
    EXPECT_EQ(message.m_id, 0);
    EXPECT_TRUE(message.m_name.empty());
}

TEST(SmartEnumTest, NewValueHoldsTheFirstEntry)
{
    const Event event;
    EXPECT_EQ(event.CastToInt(), 0);
    EXPECT_EQ(event.ToString(), "PlayCompleted");
    EXPECT_EQ(Color().ValueIndex(), 0u);
}

struct WideNameCase {
    std::uint32_t index;
    const wchar_t* name;
};

class SmartEnumWideNameTest : public ::testing::TestWithParam<WideNameCase> {};

TEST_P(SmartEnumWideNameTest, NameOfTheCurrentEntry)
{
    Color color;
    color.SetValueIndex(GetParam().index);
    const NyMeta::SmartEnum& value = color;
    EXPECT_EQ(value.ToWString(), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Entries, SmartEnumWideNameTest,
                         ::testing::Values(WideNameCase{0, L"Red"}, WideNameCase{1, L"Green"}, WideNameCase{2, L"Blue"}));

TEST(SmartEnumTest, ValueTwiceInTheTableSelectsTheLowerIndex)
{
    Twice value;
    ASSERT_TRUE(value.FromInt(NyMeta::EnumValue{4}, false));
    ASSERT_TRUE(value.FromInt(NyMeta::EnumValue{3}, false));
    EXPECT_EQ(value.ValueIndex(), 0u);
    value.SetValueIndex(2);
    EXPECT_EQ(value.CastToInt(), 3);
    EXPECT_EQ(value.ToString(), "Again");
}

TEST(SmartEnumTest, UnknownValuesAndNames)
{
    Color color;
    color.FromString("Green", true);
    EXPECT_FALSE(color.FromInt(NyMeta::EnumValue{7}, false));
    EXPECT_FALSE(color.FromString("green", false));
    EXPECT_EQ(color.ToString(), "Green");
    try {
        color.FromInt(NyMeta::EnumValue{7}, true);
        FAIL() << "no exception";
    } catch (const NyMeta::SmartEnum::ConvertionException& e) {
        EXPECT_EQ(Utils::UnicodeToUtf8(e.Message()), "Enum (NyMetaTest::Color) value 7 is not valid.");
    }
    try {
        color.FromString("green", true);
        FAIL() << "no exception";
    } catch (const NyMeta::SmartEnum::ConvertionException& e) {
        EXPECT_EQ(Utils::UnicodeToUtf8(e.Message()), "Enum (NyMetaTest::Color) does not have value of green");
    }
    EXPECT_EQ(color.ToString(), "Green");
    EXPECT_EQ(color.CastToInt(), 5);
}

TEST(SmartEnumTest, ComparesByEntry)
{
    Color a;
    Color b;
    EXPECT_TRUE(a == b);
    b.FromString("Blue", true);
    EXPECT_TRUE(a < b);
}

}  // namespace
}  // namespace NyMetaTest
