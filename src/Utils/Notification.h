#pragma once

#include <algorithm>
#include <vector>

#include <QMutex>
#include <QMutexLocker>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "Utils/Containers.h"
#include "Utils/FuncRAII.h"
#include "Utils/IVirtualDestroy.h"

namespace Utils {

namespace details {

// No lock: subscription, release and notification happen on one thread or are kept apart by
// the owner.
class NotificationStrategyThreadUnsafe {
public:
    class Lock {
    public:
        explicit Lock(NotificationStrategyThreadUnsafe&) {}
    };
};

// One mutex held during every operation, the whole walk included: a subscriber must not
// subscribe or release a handle of the same notification from inside its call.
class NotificationStrategyThreadSafe {
public:
    class Lock {
    public:
        explicit Lock(NotificationStrategyThreadSafe& s) : m_locker(&s.m_mutex) {}

    private:
        QMutexLocker m_locker;
    };

private:
    QMutex m_mutex;
};

}  // namespace details

// One subscription; the subscription ends when the last copy is released.
class NotificationHandle {
public:
    NotificationHandle() = default;
    explicit NotificationHandle(boost::shared_ptr<IVirtualDestroy> impl) : m_impl(std::move(impl)) {}

    bool IsEmpty() const { return !m_impl; }
    void Release() { m_impl.reset(); }

private:
    boost::shared_ptr<IVirtualDestroy> m_impl;
};

// Subscribers of one kind of event, called in subscription order. T is a value type or a const
// reference. Subscribing or releasing during a walk is a failed assertion. The notification must
// outlive its handles.
template <class T, class Strategy = details::NotificationStrategyThreadUnsafe>
class Notification {
public:
    using Fn = boost::function<void(T)>;
    using CountChangedFn = boost::function<void(int)>;

    class HandleImpl : public IVirtualDestroy {
    public:
        HandleImpl(const Fn& fn, const boost::function<void(HandleImpl*)>& remove) : m_fn(fn), m_remove(remove) {}
        ~HandleImpl() override
        {
            m_remove(this);
            m_remove.clear();
            m_fn.clear();
        }
        HandleImpl(const HandleImpl&) = delete;
        HandleImpl& operator=(const HandleImpl&) = delete;

        const Fn& Function() const { return m_fn; }

    private:
        Fn m_fn;
        boost::function<void(HandleImpl*)> m_remove;
    };

    // onCountChanged, when given, is told the subscriber count after every change.
    explicit Notification(const CountChangedFn& onCountChanged = CountChangedFn()) : m_onCountChanged(onCountChanged) {}
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    NotificationHandle CreateHandle(const Fn& fn)
    {
        typename Strategy::Lock lock(m_strategy);
        ESS_ASSERT(!m_readOnlyMode);
        ESS_ASSERT(fn);
        boost::shared_ptr<HandleImpl> impl(new HandleImpl(fn, [this](HandleImpl* p) { Remove(p); }));
        m_list.push_back(impl.get());
        if (m_onCountChanged)
            m_onCountChanged(static_cast<int>(m_list.size()));
        return NotificationHandle(impl);
    }

    NotificationHandle Subscribe(const Fn& fn) { return CreateHandle(fn); }

    // Calls fn once per subscription, in subscription order. An exception from fn leaves the
    // walk (the remaining subscriptions are skipped) and reaches the caller.
    void ForeachItem(const boost::function<void(HandleImpl*)>& fn)
    {
        typename Strategy::Lock lock(m_strategy);
        ESS_ASSERT(!m_readOnlyMode);
        m_readOnlyMode = true;
        FuncRAII leaveReadOnly([this] { m_readOnlyMode = false; });
        for (HandleImpl* p : m_list)
            fn(p);
    }

    // Each subscriber gets the value (its own copy for a value type).
    void Notify(T value)
    {
        ForeachItem([&value](HandleImpl* p) { p->Function()(value); });
    }

private:
    void Remove(HandleImpl* p)
    {
        typename Strategy::Lock lock(m_strategy);
        if (m_readOnlyMode)
            ESS_HALT("Read only mode");
        ESS_ASSERT(RemoveAllByValue( m_list, p ) == 1);
        if (m_onCountChanged)
            m_onCountChanged(static_cast<int>(m_list.size()));
    }

    Strategy m_strategy;
    std::vector<HandleImpl*> m_list;
    CountChangedFn m_onCountChanged;
    bool m_readOnlyMode = false;
};

}  // namespace Utils
