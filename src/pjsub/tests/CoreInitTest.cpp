// Reference-counted init/shutdown, exit callbacks, thread registration across init cycles.
#include "CoreTestEnv.h"

#include <thread>
#include <vector>

using namespace CoreTest;

namespace {

// Records which exit callback ran, in run order; it is cleared at the start of each cycle, so each
// cycle checks only its own two calls.
std::vector<int> g_exitOrder;
void ExitA() { g_exitOrder.push_back(1); }
void ExitB() { g_exitOrder.push_back(2); }

TEST(CoreInitTest, CountedInitRunsExitCallbacksAtTheLastShutdownInReverseOrder)
{
    // Three init/shutdown cycles. If callbacks from one cycle carried into the next, the later
    // cycles would record more than the two entries expected.
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        g_exitOrder.clear();
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        ASSERT_EQ(pj_init(), PJ_SUCCESS);
        ASSERT_EQ(pj_atexit(&ExitA), PJ_SUCCESS);
        ASSERT_EQ(pj_atexit(&ExitB), PJ_SUCCESS);
        // Two inits, so this first shutdown only drops the count to one, and no callback runs yet.
        pj_shutdown();
        EXPECT_TRUE(g_exitOrder.empty());
        pj_shutdown();
        // The last registered callback runs first: ExitB records 2, then ExitA records 1.
        EXPECT_EQ(g_exitOrder, (std::vector<int>{2, 1}));
    }
    // A null callback is refused with PJ_EINVAL, here after the library has been shut down.
    EXPECT_EQ(pj_atexit(nullptr), PJ_EINVAL);
}

TEST(CoreInitTest, InitRegistersTheCallingThreadAsMain)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    EXPECT_TRUE(pj_thread_is_registered());
    // The thread that calls pj_init is given the name "main".
    EXPECT_STREQ(pj_thread_get_name(pj_thread_this()), "main");
    pj_shutdown();
    // A later init starts clean and registers again.
    EXPECT_FALSE(pj_thread_is_registered());
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    EXPECT_TRUE(pj_thread_is_registered());
    pj_shutdown();
}

TEST(CoreInitTest, LogWriterSurvivesShutdown)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    LogCapture::Install();
    pj_shutdown();
    // After shutdown the writer installed by LogCapture is still in place; it is not reset to the
    // default pj_log_write or to null.
    EXPECT_NE(pj_log_get_log_func(), &pj_log_write);
    EXPECT_NE(pj_log_get_log_func(), nullptr);
    // Takes the capture writer out so later code does not log into it.
    pj_log_set_log_func(nullptr);
}

TEST(CoreInitTest, ForeignThreadsRegisterOrAreRegisteredOnFirstUse)
{
    ASSERT_EQ(pj_init(), PJ_SUCCESS);
    std::thread t([] {
        // A std::thread not started through the library begins unregistered.
        EXPECT_FALSE(pj_thread_is_registered());
        // Lenient: an unregistered thread still gets a thread object.
        EXPECT_NE(pj_thread_this(), nullptr);
        // Asking for the thread object did not register the thread.
        EXPECT_FALSE(pj_thread_is_registered());

        pj_thread_desc desc;
        pj_thread_t *thread = nullptr;
        ASSERT_EQ(pj_thread_register("device", desc, &thread), PJ_SUCCESS);
        EXPECT_TRUE(pj_thread_is_registered());
        EXPECT_EQ(pj_thread_this(), thread);
        EXPECT_STREQ(pj_thread_get_name(thread), "device");

        pj_thread_desc desc2;
        // Registering an already registered thread again, with a new descriptor, makes the new
        // object current, so the name reads "renamed".
        ASSERT_EQ(pj_thread_register("renamed", desc2, &thread), PJ_SUCCESS);
        EXPECT_STREQ(pj_thread_get_name(pj_thread_this()), "renamed");
    });
    // Joined before shutdown, so the foreign thread does all its library calls while the library
    // is still initialised.
    t.join();
    pj_shutdown();
}

} // namespace
