#include "iCore/tests/TestStartUp.h"

namespace {

const auto* const g_startUp = ::testing::AddGlobalTestEnvironment(new iCoreTest::TestStartUp);

}  // namespace
