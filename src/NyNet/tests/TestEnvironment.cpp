#include <gtest/gtest.h>

#include "Utils/DelayInit.h"

namespace {

// What the program's start-up does before any message thread exists.
class StartUp : public ::testing::Environment {
public:
    void SetUp() override { Utils::DelayInitHost::Instance().DoInit(); }
};

const auto* const g_startUp = ::testing::AddGlobalTestEnvironment(new StartUp);

}  // namespace
