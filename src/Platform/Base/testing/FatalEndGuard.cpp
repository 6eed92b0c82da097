// Linked into every test program of the project's C++ libraries. A test that a failed assertion
// ended early fails by the fatal end's exit code; outside a death test this says why and exits with 1.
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
