// ThreadSanitizer builds only: two faults of our own planted where the suppression file's entries
// for Qt and PulseAudio could hide them. The run must end as a reported one (exit 66); exit 0 means
// an entry hid the fault.
//   wait-condition: an object of ours holding a QWaitCondition is deleted while another thread wakes it.
//   mainloop: PulseAudio's threaded main loop is freed while another thread locks it.
// The other thread has finished its part before the delete, told by a relaxed flag that orders
// nothing for the sanitizer: the run never touches freed memory, yet nothing makes it safe.
#include <QWaitCondition>

#include <pulse/thread-mainloop.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

namespace {

struct WokenObject {
    QWaitCondition m_wakeUp;
};

// Runs use on another thread, then destroy here once use has returned, unordered with it.
void Race(const std::function<void()>& use, const std::function<void()>& destroy)
{
    std::atomic<bool> used{false};
    std::thread user([&] {
        use();
        used.store(true, std::memory_order_relaxed);
    });
    while (!used.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    destroy();
    user.join();
}

void DeleteWaitConditionWhileWoken()
{
    auto* const object = new WokenObject;
    Race([object] { object->m_wakeUp.wakeAll(); }, [object] { delete object; });
}

void FreeMainloopWhileLocked()
{
    pa_threaded_mainloop* const loop = pa_threaded_mainloop_new();
    Race(
        [loop] {
            pa_threaded_mainloop_lock(loop);
            pa_threaded_mainloop_unlock(loop);
        },
        [loop] { pa_threaded_mainloop_free(loop); });
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "wait-condition") == 0)
        DeleteWaitConditionWhileWoken();
    else if (argc == 2 && std::strcmp(argv[1], "mainloop") == 0)
        FreeMainloopWhileLocked();
    else {
        std::fprintf(stderr, "usage: %s wait-condition|mainloop\n", argv[0]);
        return 2;
    }
    return 0;
}
