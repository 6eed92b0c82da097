#include <stdexcept>

#include <gtest/gtest.h>

#include <QMutex>

#include "Platform/Base/testing/FatalEnd.h"
#include "Utils/Guarded/LockGuard.h"

namespace {

class LockGuardDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(LockGuardTest, KeepsTheMutexLockedForItsLife)
{
    QMutex mutex;
    {
        Utils::LockGuard guard = Utils::LockMutex(&mutex);
        EXPECT_FALSE(mutex.tryLock());
    }
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
}

TEST_F(LockGuardDeathTest, ExceptionWhileUnlockingHaltsTheProcess)
{
    EXPECT_EXIT(Utils::LockGuard guard([] { throw std::runtime_error("unlock failed"); }),
                PlatformTest::FatalEnd(),
                ">>>\nHalt on unexpected exception at location Utils::LockGuard\n.*'std::runtime_error' info "
                "'unlock failed'");
}

}  // namespace
