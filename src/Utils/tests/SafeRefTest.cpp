#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/SafeRef.h"

namespace {

class IListener {
public:
    virtual ~IListener() = default;
    virtual int Value() const = 0;
};

class Target : public IListener, public Utils::SafeRefServer {
public:
    explicit Target(bool* valid = nullptr) : Utils::SafeRefServer(valid) {}
    int Value() const override { return 42; }
};

// Reaches the owner interface along two paths; still one count.
class Socket : public virtual Utils::ISafeRefOwner {};
class SocketUser : public Socket, public Target {};

TEST(SafeRefTest, EmptyReferenceCallsNoServer)
{
    Utils::SafeRef<Target> a;
    Utils::SafeRef<Target> b(a);
    a = b;
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(a == b);
}

TEST(SafeRefTest, ReferencesAreCounted)
{
    Target target;
    {
        Utils::SafeRef<Target> a(&target);
        Utils::SafeRef<Target> b(a);
        Utils::SafeRef<IListener> viaInterface(&target, &target);
        EXPECT_EQ(target.SafeRefCount(), 3);
        EXPECT_EQ(viaInterface->Value(), 42);
        EXPECT_EQ((*a).Value(), 42);
        b = Utils::SafeRef<Target>();
        EXPECT_EQ(target.SafeRefCount(), 2);
    }
    EXPECT_EQ(target.SafeRefCount(), 0);
}

TEST(SafeRefTest, SelfAssignmentKeepsTheCount)
{
    Target target;
    target.EnableSafeRefDebug();
    Utils::SafeRef<Target> a(&target);
    Utils::SafeRef<Target>& same = a;
    a = same;
    EXPECT_EQ(target.SafeRefCount(), 1);
}

TEST(SafeRefTest, EventsReportEveryChange)
{
    Target target;
    std::vector<bool> changes;
    target.SetSafeRefEventCallback([&](const Utils::SafeRefEvent& e) {
        if (const auto* changed = std::get_if<Utils::SafeRefChanged>(&e))
            changes.push_back(changed->m_added);
    });
    {
        Utils::SafeRef<Target> a(&target);
        Utils::SafeRef<Target> b(a);
    }
    EXPECT_EQ(changes, (std::vector<bool>{true, true, false, false}));
}

TEST(SafeRefTest, ServerWithAValidityFlagDiesQuietly)
{
    bool valid = false;
    auto target = std::make_unique<Target>(&valid);
    EXPECT_TRUE(valid);
    // The reference outlives its target, so it is never destroyed (it would release a dead target).
    alignas(Utils::SafeRef<Target>) static unsigned char storage[sizeof(Utils::SafeRef<Target>)];
    new (storage) Utils::SafeRef<Target>(target.get());
    target.reset();
    EXPECT_FALSE(valid);
}

TEST(SafeRefTest, DiamondHasOneCount)
{
    SocketUser user;
    Utils::SafeRef<SocketUser> a(&user);
    Utils::SafeRef<Target> b(a);
    EXPECT_EQ(user.SafeRefCount(), 2);
}

class SafeRefDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SafeRefDeathTest, DestroyingAReferencedTargetIsFatal)
{
    EXPECT_EXIT(
        {
            auto target = std::make_unique<Target>();
            Utils::SafeRef<IListener> a(target.get(), target.get());
            Utils::SafeRef<IListener> b(a);
            Utils::SafeRef<IListener> c(b);
            target.reset();
        },
        PlatformTest::FatalEnd(), ">>>\n~SafeRefServer 3 TYPE \\{\\(anonymous namespace\\)::Target\\}\n<<<");
}

TEST_F(SafeRefDeathTest, LeakReportNamesTheServerAndListsTheReferences)
{
    EXPECT_EXIT(
        {
            auto target = std::make_unique<Target>();
            target->SetSafeRefName("Net");
            target->EnableSafeRefDebug();
            target->SetSafeRefEventCallback([](const Utils::SafeRefEvent& e) {
                if (const auto* leak = std::get_if<Utils::SafeRefLeak>(&e))
                    fprintf(stderr, "callback: %s|\n", leak->m_report.c_str());
            });
            Utils::SafeRef<Target> a(target.get());
            target.reset();
        },
        PlatformTest::FatalEnd(),
        "callback: ~SafeRefServer 1 TYPE \\{\\(anonymous namespace\\)::Target\\} NAME Net EXTRA ~SafeRef list\n"
        "Server \\(anonymous namespace\\)::Target; Ref <unsupported>\n\\|");
}

TEST_F(SafeRefDeathTest, DereferencingAnEmptyReferenceIsFatal)
{
    EXPECT_EXIT(Utils::SafeRef<Target>()->Value(), PlatformTest::FatalEnd(), ">>>\nm_pIntf\n<<<");
}

TEST_F(SafeRefDeathTest, ReleasingMoreThanTakenIsFatal)
{
    EXPECT_EXIT(
        {
            Target target;
            Utils::SafeRef<Target> a;
            target.DecSafeRef(&a);
        },
        PlatformTest::FatalEnd(), ">>>\nprevVal > 0\n<<<");
}

TEST_F(SafeRefDeathTest, SameReferenceTwiceInTheDebugListIsFatal)
{
    EXPECT_EXIT(
        {
            Target target;
            target.EnableSafeRefDebug();
            Utils::SafeRef<Target> a(&target);
            target.IncSafeRef(&a);
        },
        PlatformTest::FatalEnd(), ">>>\nFind\\(pRef\\) == m_list.end\\(\\)\n<<<");
}

}  // namespace
