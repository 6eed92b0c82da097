#pragma once

#include "Utils/ThreadSyncEvent.h"

namespace iCore {

// The one-shot hand-shake event under the message threads' name.
using ThreadSyncEvent = Utils::ThreadSyncEvent;

}  // namespace iCore
