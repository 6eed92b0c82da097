#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

#include "Platform/Base/Abort.h"
#include "Platform/WinImpl/ExitNotification.h"
#include "Utils/DelayInit.h"
#include "Utils/Notification.h"

namespace iCoreTest {

// What the program's start-up does before any message thread exists (the delayed initialisers),
// and a guard for the rest of the test: outside a death test, a fatal end says that a failed
// assertion ended the test and exits with 1.
class TestStartUp : public ::testing::Environment {
public:
    void SetUp() override
    {
        Utils::DelayInitHost::Instance().DoInit();
        m_guard = Platform::GetExitNotification().Subscribe([](const Platform::ExitInformation& info) {
            if (info.m_stage == 1 && !::testing::internal::InDeathTestChild()) {
                std::fputs("\nThe process ended through a failed assertion outside a death test.\n", stderr);
                ::_exit(1);
            }
        });
    }

private:
    Utils::NotificationHandle m_guard;
};

}  // namespace iCoreTest
