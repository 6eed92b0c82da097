/*
 * Checks the descriptions that records build of themselves. Fields come in the order AddField was
 * called, with their names, byte offsets, type codes and the parts each kind carries, and a base
 * record is described apart. There is one cached description per type, even when threads ask for a
 * new type at the same moment. It also checks that ArrayT views a vector it does not own, and that
 * each listed misuse of FieldType, Info, the cache, ArrayT and dispatch fails an assertion whose
 * text names the broken condition.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ESS/tests/AssertionDeath.h"
#include "NyMeta/ArrayT.h"
#include "NyMeta/DefaultMetaCache.h"
#include "NyMeta/EnumMetaInfo.h"
#include "NyMeta/Info.h"
#include "NyMeta/MetaDispatcher.h"
#include "TestRecords.h"

namespace NyMetaTest {
namespace {

using NyMeta::FieldType;

// The member's distance in bytes from the start of the record, the same measure Info stores as
// m_offset.
std::int32_t OffsetOf(const NyMeta::ObjectBase& obj, const void* member)
{
    return static_cast<std::int32_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&obj));
}

TEST(MetaInfoTest, DescribesFieldsInDeclarationOrderWithNamesOffsetsAndCodes)
{
    const AllTypes record;
    const auto info = record.MetaInfo();
    // The type name and the type id are both the namespace-qualified name.
    EXPECT_EQ(info->m_typeName, "NyMetaTest::AllTypes");
    EXPECT_EQ(info->m_typeId, "NyMetaTest::AllTypes");
    EXPECT_EQ(info->m_base, nullptr);

    struct Expected {
        const char* name;
        FieldType::Type code;
        const void* member;
    };
    // Eighteen fields in declaration order. The indices used in the next test refer to this list:
    // 10 is text, 13 color, 14 names, 15 points and 17 origin.
    const Expected expected[] = {
        {"m_bool", FieldType::tBool, &record.m_bool},       {"m_u8", FieldType::tUInt8, &record.m_u8},
        {"m_i16", FieldType::tInt16, &record.m_i16},        {"m_i32", FieldType::tInt32, &record.m_i32},
        {"m_i64", FieldType::tInt64, &record.m_i64},        {"m_u16", FieldType::tUInt16, &record.m_u16},
        {"m_u32", FieldType::tUInt32, &record.m_u32},       {"m_u64", FieldType::tUInt64, &record.m_u64},
        {"m_float", FieldType::tFloat, &record.m_float},    {"m_double", FieldType::tDouble, &record.m_double},
        {"m_text", FieldType::tString, &record.m_text},     {"m_wide", FieldType::tWString, &record.m_wide},
        {"m_bytes", FieldType::tByteArray, &record.m_bytes}, {"m_color", FieldType::tSmartEnum, &record.m_color},
        {"m_names", FieldType::tVector, &record.m_names},   {"m_points", FieldType::tVector, &record.m_points},
        {"m_levels", FieldType::tVector, &record.m_levels}, {"m_origin", FieldType::tComplexType, &record.m_origin},
    };
    // ASSERT rather than EXPECT, so the loop never indexes past a shorter field list.
    ASSERT_EQ(info->m_fields.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(info->m_fields[i].m_name, expected[i].name);
        EXPECT_EQ(info->m_fields[i].m_type.m_type, expected[i].code);
        EXPECT_EQ(info->m_fields[i].m_offset, OffsetOf(record, expected[i].member));
    }
}

TEST(MetaInfoTest, KindsCarryTheirParts)
{
    const AllTypes record;
    const auto info = record.MetaInfo();
    const FieldType& text = info->m_fields[10].m_type;
    // A plain text field carries no item type, factory, record description, extractor or enum
    // info.
    EXPECT_FALSE(text.m_itemType || text.m_arrayFactory || text.m_complexType || text.m_objExtract || text.m_enumInfo);

    const FieldType& color = info->m_fields[13].m_type;
    ASSERT_TRUE(color.m_enumInfo);
    // The enum info points at Color's own table, not at a copy of it.
    EXPECT_EQ(color.m_enumInfo->m_rawInfo, &Color::Table());
    EXPECT_EQ(color.m_enumInfo->m_typeId, "NyMetaTest::Color");

    const FieldType& names = info->m_fields[14].m_type;
    ASSERT_TRUE(names.m_itemType);
    EXPECT_EQ(names.m_itemType->m_type, FieldType::tString);

    // Record items share the item type's cached description.
    const FieldType& points = info->m_fields[15].m_type;
    ASSERT_TRUE(points.m_itemType);
    EXPECT_EQ(points.m_itemType->m_type, FieldType::tComplexType);
    EXPECT_EQ(points.m_itemType->m_complexType, Point().MetaInfo());

    const FieldType& origin = info->m_fields[17].m_type;
    EXPECT_EQ(origin.m_complexType, Point().MetaInfo());
    // The extractor turns the member's raw address back into the nested record and gives back the
    // same address. const_cast is needed because the record is const.
    EXPECT_EQ(origin.m_objExtract(const_cast<Point*>(&record.m_origin)), &record.m_origin);
}

TEST(MetaInfoTest, OneDescriptionPerTypeAndTheCacheKeepsTheFirst)
{
    const Point a;
    const Point b;
    const auto first = a.MetaInfo();
    EXPECT_EQ(b.MetaInfo(), first);
    EXPECT_EQ(NyMeta::DefaultMetaCache::Find(first->m_typeId), first);

    // Putting a second, freshly built description for the same type leaves the first one in place.
    NyMeta::DefaultMetaCache::Put(a.CreateInfo());
    EXPECT_EQ(b.MetaInfo(), first);
    EXPECT_EQ(NyMeta::DefaultMetaCache::Find("no such type"), nullptr);
}

TEST(MetaInfoTest, BaseDescriptionIsKeptApart)
{
    const auto info = Packet().MetaInfo();
    ASSERT_TRUE(info->m_base);
    EXPECT_EQ(info->m_base, Header().MetaInfo());
    // The derived record's own list starts at its first field. The base's fields are reached only
    // through m_base.
    EXPECT_EQ(info->m_fields.front().m_name, "m_names");
}

// Declaration order wins over memory order.
struct Reversed : Cached {
    std::int32_t m_first = 0;
    std::int32_t m_second = 0;

    // Fields are added in the reverse of their memory order.
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_second", &m_second);
        info->AddField("m_first", &m_first);
        return info;
    }
};

TEST(MetaInfoTest, FieldsKeepTheOrderOfAddFieldWhenOffsetsDecrease)
{
    const Reversed record;
    const auto info = record.MetaInfo();
    ASSERT_EQ(info->m_fields.size(), 2u);
    EXPECT_EQ(info->m_fields[0].m_name, "m_second");
    // The first listed field lies further into the object than the second, which shows the fields
    // are not sorted by offset.
    EXPECT_GT(info->m_fields[0].m_offset, info->m_fields[1].m_offset);
}

// A type nobody has asked for before the threads start.
struct RaceRecord : Cached {
    std::int32_t m_value = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_value", &m_value);
        return info;
    }
};

// Eight threads spin until all have started, so their first MetaInfo calls on RaceRecord overlap
// as far as the scheduler allows.
TEST(MetaInfoTest, ThreadsMeetingANewTypeAtOnceEndWithOneCachedDescription)
{
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&ready] {
            ++ready;
            // A busy wait: blocking would let early threads finish before the last one starts.
            while (ready.load() < kThreads) {
            }
            const RaceRecord record;
            EXPECT_EQ(record.MetaInfo()->m_fields.size(), 1u);
        });
    }
    for (std::thread& t : threads)
        t.join();
    const RaceRecord a;
    const RaceRecord b;
    // Whatever races happened, every instance and the cache now hand out one shared description.
    EXPECT_EQ(a.MetaInfo(), b.MetaInfo());
    EXPECT_EQ(a.MetaInfo(), NyMeta::DefaultMetaCache::Find(a.MetaInfo()->m_typeId));
}

TEST(ArrayTTest, ViewsTheVectorWithoutOwningIt)
{
    std::vector<Point> points(2);
    points[1].m_x = 7;
    {
        NyMeta::ArrayT<Point> view(&points);
        EXPECT_EQ(view.Size(), 2u);
        EXPECT_EQ(view.AtObj(1), &points[1]);
        // Resizing through the view grows the underlying vector, which outlives the view and keeps
        // its earlier contents.
        view.Resize(3);
        EXPECT_EQ(view.At(2), &points[2]);
    }
    EXPECT_EQ(points.size(), 3u);
    EXPECT_EQ(points[1].m_x, 7);
}

// A record whose CreateInfo gives nothing.
struct NoInfo : Cached {
    // A null description must trip the assertion inside MetaInfo.
    std::shared_ptr<const NyMeta::Info> CreateInfo() const override { return nullptr; }
};

// Nulls the optimiser cannot see through: the misuses pass them on purpose.
const Point* volatile g_noPoint = nullptr;
NyMeta::ObjectBase* volatile g_noObject = nullptr;

struct Misuse {
    const char* name;
    void (*misuse)();
    const char* message;
};

void PrintTo(const Misuse& c, std::ostream* os) { *os << c.name; }

class MetaContractTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(MetaContractTest, FailsTheAssertion)
{
    // Runs the misuse and expects a failed assertion carrying the case's message text.
    EXPECT_ASSERTION(GetParam().misuse(), GetParam().message);
}

// A non-empty factory, so in its case only the check on the type code can fire.
std::shared_ptr<NyMeta::IArray> AnyArray(void*) { return nullptr; }

// The single-argument FieldType constructor accepts only simple codes, and tEnum is refused by a
// check of its own. The vector, record and smart-enum constructors each check their code and their
// parts.
INSTANTIATE_TEST_SUITE_P(
    Cases, MetaContractTest,
    ::testing::Values(
        Misuse{"SimpleWithEnumValue", [] { FieldType t(FieldType::tEnum); }, "t != tEnum"},
        Misuse{"SimpleWithSmartEnum", [] { FieldType t(FieldType::tSmartEnum); }, "TypeIsSimple(t)"},
        Misuse{"SimpleWithVector", [] { FieldType t(FieldType::tVector); }, "TypeIsSimple(t)"},
        Misuse{"SimpleWithRecord", [] { FieldType t(FieldType::tComplexType); }, "TypeIsSimple(t)"},
        Misuse{"VectorWithoutFactory",
               [] { FieldType t(FieldType::tVector, FieldType(FieldType::tBool), FieldType::ArrayFactory()); }, "fn"},
        Misuse{"VectorWithOtherCode",
               [] { FieldType t(FieldType::tBool, FieldType(FieldType::tBool), &AnyArray); }, "t == tVector"},
        Misuse{"RecordWithoutDescription",
               [] { FieldType t(FieldType::tComplexType, [](void*) -> NyMeta::ObjectBase* { return nullptr; }, nullptr); },
               "m_complexType && m_objExtract"},
        Misuse{"RecordWithOtherCode",
               [] { FieldType t(FieldType::tInt32, FieldType::ObjExtract(), Point().MetaInfo()); }, "t == tComplexType"},
        Misuse{"SmartEnumWithOtherCode", [] { FieldType t(FieldType::tEnum, std::shared_ptr<const NyMeta::EnumMetaInfo>()); },
               "m_type == tSmartEnum"},
        Misuse{"InfoOfNull", [] { NyMeta::Info info(g_noPoint); }, "pObj != 0"},
        Misuse{"CreateInfoGivesNothing", [] { NoInfo().MetaInfo(); }, "p != 0"},
        Misuse{"NestedRecordAtNull",
               [] { NyMeta::InfoTypeExtractor::ObjType::Get(g_noPoint); }, "p != 0"},
        Misuse{"ArrayOverNull", [] { NyMeta::ArrayT<int> view(nullptr); }, "p != 0"},
        Misuse{"CachePutNothing", [] { NyMeta::DefaultMetaCache::Put(nullptr); }, "info"},
        Misuse{"AtSize",
               [] {
                   std::vector<std::string> texts(2);
                   // An index equal to the size is already out of range.
                   NyMeta::ArrayT<std::string>(&texts).At(2);
               },
               "index < m_vec.size()"},
        Misuse{"AtObjOfTexts",
               [] {
                   std::vector<std::string> texts(2);
                   // AtObj is meant only for record items, and texts are not records.
                   NyMeta::ArrayT<std::string>(&texts).AtObj(0);
               },
               "c_isObj"},
        Misuse{"DispatchNull",
               [] {
                   NyMeta::NyMetaObjectClearProcessor processor;
                   // A null object must be refused before any field is visited.
                   NyMeta::DispatchMeta(g_noObject, processor, true);
               },
               "pObj != 0"}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace NyMetaTest
