#pragma once

#include "Platform/Base/ExitInformation.h"
#include "Utils/Notification.h"

namespace Platform {

// The process-wide exit notification: subscribers with a lifetime (a handle releases them), told
// of each fatal end through one exit observer. Not thread-safe: subscribe and release while no
// fatal end can run (start-up and shut-down of the program's own threads).
using ExitNotification = Utils::Notification<ExitInformation>;

// Made on first use, never destroyed.
ExitNotification& GetExitNotification();

}  // namespace Platform
