#pragma once

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <type_traits>
#include <utility>

#include "ESS/Assert.h"
#include "Platform/Base/Mutex.h"
#include "Platform/Base/MutexRecursive.h"

namespace Utils {

namespace detail {

inline void LockMutex(Platform::MutexRecursive& m)
{
    m.Lock();
}

inline void UnlockMutex(Platform::MutexRecursive& m)
{
    m.Unlock();
}

inline void LockMutex(Platform::Mutex& m)
{
    m.m_mutex.lock();
    m.m_owner = 1;
}

inline void UnlockMutex(Platform::Mutex& m)
{
    m.m_owner = 0;
    m.m_mutex.unlock();
}

}  // namespace detail

// A value of type T that can only be reached under its own lock, through a Ptr that holds the
// lock for as long as it exists. Copies share the value and its lock (the count is atomic, so
// copies may be made and dropped on any thread). With Platform::MutexRecursive one thread may hold
// several Ptrs of one value at once; with Platform::Mutex it must not.
template <class T, class L = Platform::MutexRecursive>
class Mutexed {
public:
    struct Body {
        template <class... Args>
        explicit Body(Args&&... args) : m_value(std::forward<Args>(args)...)
        {
        }

        L m_lock;
        T m_value;
    };

    // Holds the lock of one value. Movable, not copyable; a moved-from Ptr unlocks nothing.
    class Ptr {
    public:
        explicit Ptr(Body* p) : m_p(p)
        {
            ESS_ASSERT(m_p != 0);
            detail::LockMutex(m_p->m_lock);
        }
        Ptr(Ptr&& other) : m_p(other.m_p)
        {
            ESS_ASSERT(m_p != 0);
            other.m_p = nullptr;
        }
        Ptr(const Ptr&) = delete;
        Ptr& operator=(const Ptr&) = delete;
        Ptr& operator=(Ptr&&) = delete;
        ~Ptr()
        {
            if (m_p != nullptr)
                detail::UnlockMutex(m_p->m_lock);
        }

        T* operator->() const
        {
            ESS_ASSERT(m_p != 0);
            return &m_p->m_value;
        }

    private:
        Body* m_p;
    };

    // The value is constructed from args.
    template <class... Args>
        requires(!(sizeof...(Args) == 1 && (std::is_same_v<std::decay_t<Args>, Mutexed> && ...)))
    explicit Mutexed(Args&&... args) : m_body(boost::make_shared<Body>(std::forward<Args>(args)...))
    {
    }

    Ptr Lock() const { return Ptr(m_body.get()); }

private:
    boost::shared_ptr<Body> m_body;
};

}  // namespace Utils
