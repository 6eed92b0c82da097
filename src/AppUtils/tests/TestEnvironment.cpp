#include "AppTestSupport.h"

namespace {

const auto* const g_startUp = ::testing::AddGlobalTestEnvironment(new AppUtilsTest::AppTestStartUp);

}  // namespace
