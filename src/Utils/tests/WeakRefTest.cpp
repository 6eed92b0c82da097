#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "ESS/tests/AssertionDeath.h"
#include "Utils/WeakRef.h"
#include "Utils/ZombieDetector.h"

namespace {

using UtilsTest::ContractCase;
using Utils::WeakRef;
using Utils::WeakRefHost;
using Utils::ZombieDetector;

TEST(WeakRefTest, ValueWhileTheHostLivesAndInvalidAfterwards)
{
    WeakRef<int> copy;
    {
        WeakRefHost host;
        WeakRef<int> ref = host.Create(42);
        copy = ref;
        EXPECT_TRUE(copy.Valid());
        EXPECT_EQ(copy.Value(), 42);
    }
    EXPECT_FALSE(copy.Valid());
    WeakRef<int> later = copy;  // copying and releasing after the host is gone is harmless
    later = WeakRef<int>();
}

TEST(WeakRefTest, ReleasedReferenceLeavesTheHostsList)
{
    WeakRefHost host;
    {
        WeakRef<const char*> a = host.Create<const char*>("a");
        WeakRef<const char*> b = a;
    }
    WeakRef<const char*> kept = host.Create<const char*>("b");
    EXPECT_STREQ(kept.Value(), "b");
    // Destroying the host now touches only the body that is still shared.
}

class WeakRefContractTest : public ::testing::TestWithParam<ContractCase> {};

TEST_P(WeakRefContractTest, FailsTheAssertion)
{
    EXPECT_ASSERTION(GetParam().misuse(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Misuse, WeakRefContractTest,
    ::testing::Values(
        ContractCase{"ReadAfterHostDied",
                     [] {
                         WeakRef<int> ref;
                         {
                             WeakRefHost host;
                             ref = host.Create(1);
                         }
                         (void)ref.Value();
                     },
                     "Valid()"},
        ContractCase{"ReadEmpty", [] { (void)WeakRef<int>().Value(); }, "m_body != 0"},
        ContractCase{"HostOnOtherThread",
                     [] {
                         WeakRefHost host;
                         std::thread([&] { (void)host.Create(1); }).join();
                     },
                     "Current()"},
        ContractCase{"UnknownBody",
                     [] {
                         WeakRefHost host;
                         WeakRefHost other;
                         host.Delete(&other);
                     },
                     "i != m_binds.end()"}),
    UtilsTest::ContractCaseName);

TEST(ZombieDetectorTest, AliveDetectorPassesAndAFreshOneAtTheSameAddressCaptures)
{
    alignas(ZombieDetector) unsigned char storage[sizeof(ZombieDetector)];
    for (int round = 0; round < 3; ++round) {
        auto* detector = new (storage) ZombieDetector("codec factory");
        detector->AssertAlive("entry");
        detector->AssertAlive(nullptr);
        detector->~ZombieDetector();
    }
}

// A detector whose bytes were copied elsewhere: the block belongs to the original.
[[noreturn]] void CallThroughCopy()
{
    ZombieDetector original("ctor");
    alignas(ZombieDetector) unsigned char copy[sizeof(ZombieDetector)];
    std::memcpy(copy, static_cast<const void*>(&original), sizeof(copy));
    reinterpret_cast<const ZombieDetector*>(copy)->AssertAlive("copy");
    std::abort();
}

// A call through a detector that has been destroyed.
[[noreturn]] void CallThroughDead()
{
    alignas(ZombieDetector) unsigned char storage[sizeof(ZombieDetector)];
    auto* detector = new (storage) ZombieDetector("Opus factory");
    detector->~ZombieDetector();
    detector->AssertAlive("Opus entry");
    std::abort();
}

// A detector whose pointer field was overwritten.
[[noreturn]] void CallThroughOverwritten()
{
    alignas(ZombieDetector) unsigned char storage[sizeof(ZombieDetector)];
    auto* detector = new (storage) ZombieDetector(nullptr);
    // A bit the real pointer lacks (blocks are aligned): a fixed address would pass the check
    // whenever the block's own address happens to have that address's bits.
    std::uintptr_t pointer = 0;
    std::memcpy(&pointer, storage, sizeof(pointer));
    pointer |= 1;
    std::memcpy(storage, &pointer, sizeof(pointer));
    detector->AssertAlive(nullptr);
    std::abort();
}

TEST(ZombieDetectorDeathTest, Reports)
{
    EXPECT_ASSERTION(CallThroughCopy(), "Zombie detected! MemInfo: Different owner; Ctor Info: ctor; Assert Info: copy");
    EXPECT_ASSERTION(CallThroughDead(),
                     "Zombie detected! MemInfo: Null memory block; Ctor Info: Opus factory; Assert Info: Opus entry");
    EXPECT_ASSERTION(CallThroughOverwritten(), "Zombie detected! MemInfo: Bad pointer to block");
}

}  // namespace
