#pragma once

#include "Utils/Atomic.h"

namespace Platform {
struct Mutex;
}

namespace iCore {

// Guards every change of GThreadCounter. Made by a start-up initialiser of priority 0 (before any
// message thread exists) and never freed.
extern Platform::Mutex* GPLock;
// The number of live message threads.
extern Utils::Atomic<int> GThreadCounter;

// Counts its message thread among the live ones for as long as the thread exists.
class ThreadMsgCounterChecker {
public:
    ThreadMsgCounterChecker();
    ~ThreadMsgCounterChecker();
    ThreadMsgCounterChecker(const ThreadMsgCounterChecker&) = delete;
    ThreadMsgCounterChecker& operator=(const ThreadMsgCounterChecker&) = delete;
};

}  // namespace iCore
