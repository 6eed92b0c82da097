// Linked into every test program of the project's C++ libraries. The fatal end exits with code 0,
// which ctest would count as a pass for a test that a failed assertion ended early; outside a death
// test the program exits with 1 instead.
#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include "Platform/Base/ExitInformation.h"

namespace {

class FatalEndGuard : public ::testing::Environment {
public:
    void SetUp() override
    {
        Platform::AddExitObserver([](const Platform::ExitInformation& info) {
            if (info.m_stage == 1 && !::testing::internal::InDeathTestChild()) {
                std::fputs("\nThe process ended through a failed assertion outside a death test.\n", stderr);
                ::_exit(1);
            }
        });
    }
};

const auto* const g_guard = ::testing::AddGlobalTestEnvironment(new FatalEndGuard);

}  // namespace
