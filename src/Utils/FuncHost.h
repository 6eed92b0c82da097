#pragma once

#include <boost/function.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "Platform/Base/Mutex.h"
#include "Platform/Base/MutexRecursive.h"

namespace Utils {

namespace detail {

inline void HostLock(Platform::Mutex& m)
{
    m.m_mutex.lock();
    m.m_owner = 1;
}
inline void HostUnlock(Platform::Mutex& m)
{
    m.m_owner = 0;
    m.m_mutex.unlock();
}
inline void HostLock(Platform::MutexRecursive& m)
{
    m.Lock();
}
inline void HostUnlock(Platform::MutexRecursive& m)
{
    m.Unlock();
}

}  // namespace detail

// Makes functions that call their target only while the host is open. Each call holds the host's
// mutex for its whole length, and Close takes the same mutex: a call that runs when Close starts
// finishes first, and every later call returns the result type's default value (false for bool)
// without touching the target. The made functions may outlive the host. Calls must not close the
// host from inside a target (with a plain mutex that would deadlock).
template <class TMutex>
class FuncHostT {
public:
    FuncHostT() : m_state(boost::make_shared<State>()) {}
    ~FuncHostT() { Close(); }
    FuncHostT(const FuncHostT&) = delete;
    FuncHostT& operator=(const FuncHostT&) = delete;

    template <class R, class... Args>
    boost::function<R(Args...)> Wrap(const boost::function<R(Args...)>& target) const
    {
        ESS_ASSERT(target);
        boost::shared_ptr<State> state = m_state;
        return [state, target](Args... args) -> R {
            Guard guard(*state);
            if (!state->m_open)
                return R();
            return target(args...);
        };
    }

    // Idempotent.
    void Close()
    {
        Guard guard(*m_state);
        m_state->m_open = false;
    }

    bool IsOpen() const
    {
        Guard guard(*m_state);
        return m_state->m_open;
    }

private:
    struct State {
        TMutex m_mutex;
        bool m_open = true;
    };
    class Guard {
    public:
        explicit Guard(State& s) : m_s(s) { detail::HostLock(m_s.m_mutex); }
        ~Guard() { detail::HostUnlock(m_s.m_mutex); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        State& m_s;
    };

    boost::shared_ptr<State> m_state;
};

using FuncHost = FuncHostT<Platform::Mutex>;

}  // namespace Utils
