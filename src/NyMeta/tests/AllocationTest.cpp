// Decoding reserves room in proportion to the payload, never to the counts and sizes it claims.
// Every operator new of this test program is counted while a decode runs on the counting thread.
#include <gtest/gtest.h>

#include <msgpack.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "Bytes.h"
#include "ESS/Exception.h"
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "TestRecords.h"

namespace {

// The counters are per thread, so allocations on other threads never enter the counts. t_largest
// keeps the single biggest request.
thread_local bool t_counting = false;
thread_local std::size_t t_total = 0;
thread_local std::size_t t_largest = 0;

void* Allocate(std::size_t n)
{
    if (t_counting) {
        t_total += n;
        t_largest = std::max(t_largest, n);
    }
    // A zero-byte request still gets a distinct block, as operator new requires.
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

}  // namespace

// These replace the program's global allocation operators, so every operator new call in the test
// program goes through Allocate.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
// Both sized and unsized deletes hand the block back to free, matching the malloc in Allocate.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace NyMetaTest {
namespace {

struct Counted {
    std::size_t total;
    std::size_t largest;
};

// Decodes into a new T, counting what the decode allocates; errors are expected and ignored.
template <class T>
Counted Measure(const Utils::ByteArray& payload)
{
    // Built before counting starts, so neither the record's own construction nor the trace
    // disabler is charged to the decode.
    T record;
    ESS::ExceptionStackTraceScopedDisabler quiet;
    t_total = 0;
    t_largest = 0;
    t_counting = true;
    try {
        NyMeta::NyMetaMsgpackSerializer::Deserialize(record, payload);
    } catch (const ESS::Exception&) {
    } catch (const msgpack::type_error&) {
    } catch (const msgpack::unpack_error&) {
    }
    // Switched off again before returning, so the test framework's work after the decode stays
    // uncounted.
    t_counting = false;
    return Counted{t_total, t_largest};
}

struct ClaimCase {
    const char* name;
    // Holds a Measure for a chosen record type, so one parameter list can mix record types.
    std::function<Counted(const Utils::ByteArray&)> measure;
    std::string hex;
};

// Lets the test framework print a parameter by its case name.
void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

class AllocationTest : public ::testing::TestWithParam<ClaimCase> {};

// What a small payload may cost at most: the record's own items for each payload byte, and the
// unpacker's fixed first buffer.
constexpr std::size_t kPerPayloadByte = 64;
constexpr std::size_t kFixed = 64 * 1024;

// For the 9-byte payload 0f ce ff ff ff ff 0a a1 61, the bound is 64 * 9 + 65536 = 66112 bytes,
// whatever count the payload claims.
TEST_P(AllocationTest, StaysInProportionToThePayload)
{
    const Utils::ByteArray payload = FromHex(GetParam().hex);
    const Counted counted = GetParam().measure(payload);
    EXPECT_LE(counted.total, kPerPayloadByte * payload.Size() + kFixed) << "largest " << counted.largest;
}

template <class T>
ClaimCase Claim(const char* name, std::string hex)
{
    return ClaimCase{name, &Measure<T>, std::move(hex)};
}

// Each payload claims far more than its own bytes hold. The claim is a vector, wide text or
// byte-array count after the field tag, or a raw, array or map header, or 20000 nested one-element
// arrays.
INSTANTIATE_TEST_SUITE_P(
    Payloads, AllocationTest,
    ::testing::Values(
        Claim<One<std::vector<std::string>>>("TextVectorOfHundredThousand", "0f ce 00 01 86 a0 0a a1 61"),
        Claim<One<std::wstring>>("WideTextOfHundredThousandUnits", "0b ce 00 01 86 a0 61 62"),
        Claim<One<std::vector<std::string>>>("TextVectorOfFourBillion", "0f ce ff ff ff ff 0a a1 61 0a a1 62"),
        Claim<One<std::vector<Point>>>("RecordVectorOfFourBillion", "0f ce ff ff ff ff 03 01 05 02"),
        Claim<One<std::vector<AllTypes>>>("BigRecordVectorOfFourBillion", "0f ce ff ff ff ff 00 01"),
        Claim<One<std::vector<double>>>("NumberVectorOfFourBillion", "0f ce ff ff ff ff 09 cb 00 00"),
        Claim<One<std::vector<Empty>>>("EmptyRecordVectorOfFourBillion", "0f ce ff ff ff ff"),
        Claim<One<std::wstring>>("WideTextOfFourBillionUnits", "0b ce ff ff ff ff 61 62"),
        Claim<One<Utils::ByteArray>>("ByteArrayOfFourBillion", "0c ce ff ff ff ff a1 61"),
        Claim<One<Utils::ByteArray>>("ByteArrayAndRawOfFourBillion", "0c ce ff ff ff ff db ff ff ff ff 61"),
        Claim<One<std::string>>("TextOfFourBillion", "0a db ff ff ff ff 61"),
        Claim<One<std::int32_t>>("ArrayOfFourBillion", "03 dd ff ff ff ff 01 02"),
        Claim<One<std::int32_t>>("DeeplyNestedArrays", "03 " + RepeatHex("91", 20000) + " 01"),
        Claim<One<std::int32_t>>("MapOfFourBillion", "03 df ff ff ff ff 01 02")),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

// A valid 1 MiB byte array must decode within twice the payload's size plus the fixed buffer, so
// the path for valid payloads does not over-reserve either.
TEST(AllocationTest, ALargeValidPayloadCostsAboutItsOwnSize)
{
    One<Utils::ByteArray> source;
    source.m_value = Utils::ByteArray(std::string(1 << 20, 'x'));
    Utils::ByteArray payload;
    NyMeta::NyMetaMsgpackSerializer::Serialize(source, payload);
    const Counted counted = Measure<One<Utils::ByteArray>>(payload);
    EXPECT_LE(counted.total, 2 * payload.Size() + kFixed);
}

}  // namespace
}  // namespace NyMetaTest
