#pragma once

#include <gtest/gtest.h>

#include "Platform/Base/Abort.h"

namespace PlatformTest {

// What a death test expects of a process that the fatal end ended.
inline ::testing::ExitedWithCode FatalEnd()
{
    return ::testing::ExitedWithCode(Platform::kFatalEndExitCode);
}

}  // namespace PlatformTest
