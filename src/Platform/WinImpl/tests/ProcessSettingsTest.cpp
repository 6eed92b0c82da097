/*
 * Checks two process-wide settings: the timer-resolution guards and the abort-behaviour flags,
 * each read back through its static getter after every change.
 */
#include "Platform/WinImpl/ProcessSettings.h"

#include <optional>

#include <gtest/gtest.h>

using Platform::AbortBehaviour;
using Platform::TimerResolutionGuard;

TEST(TimerResolutionGuardTest, TheFinestLivePeriodIsHeldUntilItsGuardGoes)
{
    const unsigned before = TimerResolutionGuard::HeldPeriodMs();  // the test program holds none
    ASSERT_EQ(before, 0u);
    // The held period is the smallest among live guards, and 0 when there are none. With two 1 ms
    // guards alive it stays 1, and only after both end does it go back to 5. The optional lets the
    // 5 ms guard end at a chosen point.
    std::optional<TimerResolutionGuard> coarse(std::in_place, 5);
    EXPECT_EQ(TimerResolutionGuard::HeldPeriodMs(), 5u);
    {
        TimerResolutionGuard fine(1);
        TimerResolutionGuard again(1);
        EXPECT_EQ(TimerResolutionGuard::HeldPeriodMs(), 1u);
    }
    EXPECT_EQ(TimerResolutionGuard::HeldPeriodMs(), 5u);
    coarse.reset();
    EXPECT_EQ(TimerResolutionGuard::HeldPeriodMs(), 0u);
}

TEST(AbortBehaviourTest, OnlyTheMaskedFlagsChange)
{
    const unsigned start = AbortBehaviour::Get();
    // Set(value, mask) returns the flags as they were and changes only the bits in mask, so
    // clearing WriteAbortMsg leaves the other bits of start alone.
    EXPECT_EQ(AbortBehaviour::Set(0, AbortBehaviour::WriteAbortMsg), start);
    EXPECT_EQ(AbortBehaviour::Get(), start & ~AbortBehaviour::WriteAbortMsg);
    AbortBehaviour::Set(AbortBehaviour::WriteAbortMsg | AbortBehaviour::CallReportFault, AbortBehaviour::CallReportFault);
    EXPECT_EQ(AbortBehaviour::Get(), (start & ~AbortBehaviour::WriteAbortMsg) | AbortBehaviour::CallReportFault);
    AbortBehaviour::Set(0, 3);
    EXPECT_EQ(AbortBehaviour::Get(), 0u);
    // Restores the bits of start within mask 3, the ones that Set(0, 3) cleared.
    AbortBehaviour::Set(start, 3);
}
