#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "iCore/tests/TestThread.h"

namespace iCoreTest {

class ThreadFixture : public ::testing::Test {
protected:
    TestThread m_thread;
};

// A message object that tests make and destroy on a test thread.
class Probe : public iCore::MsgObject {
public:
    explicit Probe(iCore::MsgThread& thread, ThreadOwnershipMode mode = OwnedByCreator) : MsgObject(thread, mode) {}
    using MsgObject::Post;
    void Nothing(int) {}
};

// Keeps a death test's statement alive until a fault on another thread has ended the process.
inline void AwaitDeath()
{
    std::this_thread::sleep_for(std::chrono::seconds(30));
}

}  // namespace iCoreTest
