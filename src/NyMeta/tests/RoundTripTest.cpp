#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Bytes.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "TestRecords.h"

namespace NyMetaTest {
namespace {

using NyMeta::NyMetaMsgpackSerializer;

template <class T>
bool SameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void ExpectSame(const AllTypes& a, const AllTypes& b)
{
    EXPECT_EQ(a.m_bool, b.m_bool);
    EXPECT_EQ(a.m_u8, b.m_u8);
    EXPECT_EQ(a.m_i16, b.m_i16);
    EXPECT_EQ(a.m_i32, b.m_i32);
    EXPECT_EQ(a.m_i64, b.m_i64);
    EXPECT_EQ(a.m_u16, b.m_u16);
    EXPECT_EQ(a.m_u32, b.m_u32);
    EXPECT_EQ(a.m_u64, b.m_u64);
    EXPECT_TRUE(SameBits(a.m_float, b.m_float)) << a.m_float << " " << b.m_float;
    EXPECT_TRUE(SameBits(a.m_double, b.m_double)) << a.m_double << " " << b.m_double;
    EXPECT_EQ(a.m_text, b.m_text);
    EXPECT_TRUE(a.m_wide == b.m_wide);
    EXPECT_EQ(ToHex(a.m_bytes), ToHex(b.m_bytes));
    EXPECT_EQ(a.m_color.ToString(), b.m_color.ToString());
    EXPECT_EQ(a.m_names, b.m_names);
    ASSERT_EQ(a.m_points.size(), b.m_points.size());
    for (std::size_t i = 0; i < a.m_points.size(); ++i) {
        EXPECT_EQ(a.m_points[i].m_x, b.m_points[i].m_x);
        EXPECT_EQ(a.m_points[i].m_y, b.m_points[i].m_y);
    }
    ASSERT_EQ(a.m_levels.size(), b.m_levels.size());
    for (std::size_t i = 0; i < a.m_levels.size(); ++i)
        EXPECT_TRUE(SameBits(a.m_levels[i], b.m_levels[i]));
    EXPECT_EQ(a.m_origin.m_x, b.m_origin.m_x);
    EXPECT_EQ(a.m_origin.m_y, b.m_origin.m_y);
}

struct RoundTripCase {
    const char* name;
    void (*fill)(AllTypes& record);
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, DecodesWhatWasWritten)
{
    AllTypes sent;
    GetParam().fill(sent);
    Utils::ByteArray payload;
    NyMetaMsgpackSerializer::Serialize(sent, payload);

    // Into a record that holds other values: every field is overwritten.
    AllTypes got;
    got.m_text = "stale";
    got.m_names = {"1", "2", "3", "4"};
    got.m_points.resize(5);
    got.m_bytes = Utils::ByteArray(std::string("stale"));
    NyMetaMsgpackSerializer::Deserialize(got, payload);
    ExpectSame(sent, got);

    // And the same bytes once more.
    Utils::ByteArray again;
    NyMetaMsgpackSerializer::Serialize(got, again);
    EXPECT_EQ(ToHex(again), ToHex(payload));
}

INSTANTIATE_TEST_SUITE_P(
    Records, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"Defaults", [](AllTypes&) {}},
        RoundTripCase{"Minimums",
                      [](AllTypes& r) {
                          r.m_bool = false;
                          r.m_u8 = 0;
                          r.m_i16 = std::numeric_limits<std::int16_t>::min();
                          r.m_i32 = std::numeric_limits<std::int32_t>::min();
                          r.m_i64 = std::numeric_limits<std::int64_t>::min();
                          r.m_float = std::numeric_limits<float>::lowest();
                          r.m_double = std::numeric_limits<double>::lowest();
                          r.m_color.FromString("Blue", true);
                          r.m_levels = {-0.0, std::numeric_limits<double>::denorm_min(),
                                        -std::numeric_limits<double>::infinity()};
                          r.m_origin.m_x = std::numeric_limits<std::int32_t>::min();
                      }},
        RoundTripCase{"Maximums",
                      [](AllTypes& r) {
                          r.m_bool = true;
                          r.m_u8 = std::numeric_limits<std::uint8_t>::max();
                          r.m_i16 = std::numeric_limits<std::int16_t>::max();
                          r.m_i32 = std::numeric_limits<std::int32_t>::max();
                          r.m_i64 = std::numeric_limits<std::int64_t>::max();
                          r.m_u16 = std::numeric_limits<std::uint16_t>::max();
                          r.m_u32 = std::numeric_limits<std::uint32_t>::max();
                          r.m_u64 = std::numeric_limits<std::uint64_t>::max();
                          r.m_float = std::numeric_limits<float>::max();
                          r.m_double = std::numeric_limits<double>::max();
                          r.m_color.FromString("Green", true);
                          r.m_origin.m_y = std::numeric_limits<std::uint16_t>::max();
                      }},
        RoundTripCase{"FloatsOfIntegralValue",
                      [](AllTypes& r) {
                          r.m_float = 3.0f;
                          r.m_double = -1024.0;
                          r.m_levels = {0.0, 1.0, 4294967296.0};
                      }},
        RoundTripCase{"TextsAndBytes",
                      [](AllTypes& r) {
                          r.m_text = std::string("\xd0\x9f\xd1\x80\xd0\xb8\0x", 8);
                          r.m_wide = L"Gr\u00fc\u00dfe \u20ac \U0001F600 \uffff";
                          std::string bytes(70000, '\0');
                          for (std::size_t i = 0; i < bytes.size(); ++i)
                              bytes[i] = static_cast<char>(i);
                          r.m_bytes = Utils::ByteArray(bytes);
                          r.m_names = {"", std::string(31, 'x'), std::string(32, 'y'), std::string(70000, 'z')};
                      }},
        RoundTripCase{"VectorsOfRecords",
                      [](AllTypes& r) {
                          r.m_points.resize(300);
                          for (std::size_t i = 0; i < r.m_points.size(); ++i) {
                              r.m_points[i].m_x = static_cast<std::int32_t>(i) * -1000;
                              r.m_points[i].m_y = static_cast<std::uint16_t>(i);
                          }
                      }}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(RoundTripTest, WideTextTravelsAsUtf16Units)
{
    One<std::wstring> sent;
    sent.m_value = L"\U0001F600";
    Utils::ByteArray payload;
    NyMetaMsgpackSerializer::Serialize(sent, payload);
    EXPECT_EQ(ToHex(payload), "0b 02 cd d8 3d cd de 00");
    One<std::wstring> got;
    NyMetaMsgpackSerializer::Deserialize(got, payload);
    EXPECT_TRUE(got.m_value == sent.m_value);
    EXPECT_EQ(got.m_value.size(), 1u);
}

TEST(RoundTripTest, EnumValuesAndBaseFields)
{
    WithEnumValue sent;
    sent.m_code.m_value = std::numeric_limits<std::int32_t>::min();
    sent.m_codes = {NyMeta::EnumValue{-1}, NyMeta::EnumValue{std::numeric_limits<std::int32_t>::max()}};
    Utils::ByteArray payload;
    NyMetaMsgpackSerializer::Serialize(sent, payload);
    WithEnumValue got;
    NyMetaMsgpackSerializer::Deserialize(got, payload);
    EXPECT_EQ(got.m_code.m_value, sent.m_code.m_value);
    ASSERT_EQ(got.m_codes.size(), 2u);
    EXPECT_EQ(got.m_codes[1].m_value, sent.m_codes[1].m_value);

    Packet packet;
    packet.m_flag = true;
    packet.m_event.FromString("Detected", true);
    packet.m_version.m_number = 7;
    Utils::ByteArray packetPayload;
    NyMetaMsgpackSerializer::Serialize(packet, packetPayload);
    Packet back;
    NyMetaMsgpackSerializer::Deserialize(back, packetPayload);
    EXPECT_TRUE(back.m_flag);
    EXPECT_EQ(back.m_event.CastToInt(), 2);
    EXPECT_EQ(back.m_version.m_number, 7);
}

}  // namespace
}  // namespace NyMetaTest
