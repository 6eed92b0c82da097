/*
 * Checks that ThreadRunnerHost builds and destroys hosted objects on its own thread. Hosted
 * records, in its constructor and destructor, whether the current context is its message thread,
 * and the test compares this with the host's thread. The handle from CreateObject holds the
 * object, and the test expects its destructor to have run by the time the handle's reset returns.
 */
#include <gtest/gtest.h>

#include <string>

#include "iCore/MsgObject.h"
#include "iCore/ThreadRunnerHost.h"

namespace {

// Notes where it was made and destroyed.
class Hosted final : public iCore::MsgObject {
public:
    Hosted(iCore::MsgThread& thread, std::string name, bool& destroyedOnHost)
        : MsgObject(thread, OwnedByCreator),
          m_name(std::move(name)),
          m_madeOnHost(thread.InCurrentThreadContext()),
          m_destroyedOnHost(destroyedOnHost)
    {
    }
    // Writes through the reference, so the test's own flag keeps the answer after the object is
    // gone.
    ~Hosted() override { m_destroyedOnHost = getMsgThread().InCurrentThreadContext(); }

    const std::string m_name;
    const bool m_madeOnHost;

private:
    bool& m_destroyedOnHost;
};

TEST(ThreadRunnerHostTest, ObjectsLiveAndDieOnTheHostThread)
{
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = "HostedObjects";
    iCore::ThreadRunnerHost host(profile);
    // The test body runs off the host thread, so the true values below can only come from code run
    // on the host.
    EXPECT_FALSE(host.Thread().InCurrentThreadContext());
    bool destroyedOnHost = false;
    auto handle = host.CreateObject<Hosted>(std::string("first"), destroyedOnHost);
    EXPECT_EQ(handle->Object().m_name, "first");
    EXPECT_TRUE(handle->Object().m_madeOnHost);
    EXPECT_EQ(&handle->Object().getMsgThread(), &host.Thread());
    handle.reset();
    EXPECT_TRUE(destroyedOnHost);
}

}  // namespace
