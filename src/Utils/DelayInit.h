#pragma once

#include <boost/function.hpp>
#include <vector>

namespace Utils {

// Work that static initialisers may not do themselves: they queue a function here, and start-up
// runs the queue once, lower priority first. No lock: Register runs during static initialisation,
// DoInit on the main thread before any worker thread exists.
class DelayInitHost {
public:
    // The process-wide host (a function-local static).
    static DelayInitHost& Instance();

    // Tests make their own hosts; the program uses Instance().
    DelayInitHost() = default;
    DelayInitHost(const DelayInitHost&) = delete;
    DelayInitHost& operator=(const DelayInitHost&) = delete;

    // Keeps a copy of f; an empty f is a failed assertion "f". Registering after DoInit stores
    // the function and never calls it.
    void Register(const boost::function<void()>& f, int priority);

    // Runs every initialiser once in ascending priority (equal priorities in registration order),
    // then empties the list. A second call is a failed assertion "!m_initDone". An exception from
    // an initialiser leaves at once: the rest stay queued and the host stays not done.
    void DoInit();

private:
    struct Entry {
        boost::function<void()> m_fn;
        int m_priority;
    };

    bool m_initDone = false;
    std::vector<Entry> m_list;
};

}  // namespace Utils
