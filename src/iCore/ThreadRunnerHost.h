#pragma once

#include <memory>
#include <utility>

#include "ESS/Assert.h"
#include "iCore/MsgThread.h"
#include "iCore/MsgThreadFn.h"
#include "iCore/ThreadRunnerFunc.h"
#include "iCore/ThreadRunnerFuncProfile.h"

namespace iCore {

// The owning handle of an object that lives on a host's message thread: destroying the handle
// destroys the object there while the caller waits.
template <class T>
class IMsgProxyObj {
public:
    virtual ~IMsgProxyObj() = default;
    // Asserts that the object exists.
    virtual T& Object() const = 0;
};

// One message thread that hosts objects made for other threads. Made, used and destroyed on one
// thread; destroying it stops and joins the thread, so every handle must be gone by then.
class ThreadRunnerHost {
public:
    // Starts the thread and waits until it runs ("Creation timeout" when it does not in time).
    explicit ThreadRunnerHost(const ThreadRunnerFuncProfile& profile);
    ~ThreadRunnerHost();
    ThreadRunnerHost(const ThreadRunnerHost&) = delete;
    ThreadRunnerHost& operator=(const ThreadRunnerHost&) = delete;

    MsgThread& Thread() const;

    // Builds T(thread, args...) on the host's thread while the caller waits.
    template <class T, class... TArgs>
    std::unique_ptr<IMsgProxyObj<T>> CreateObject(TArgs&&... args)
    {
        ESS_ASSERT(m_pThread != 0);
        MsgThread& thread = *m_pThread;
        T* res = nullptr;
        MsgThreadFnBlocked(thread, [&] { res = new T(thread, std::forward<TArgs>(args)...); });
        ESS_ASSERT(res != 0);
        return std::make_unique<Handler<T>>(thread, res);
    }

    template <class T>
    class Handler final : public IMsgProxyObj<T> {
    public:
        Handler(MsgThread& thread, T* object) : m_thread(thread), m_object(object) {}
        ~Handler() override
        {
            MsgThreadFnBlocked(m_thread, [this] { m_object.reset(); });
        }
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;

        T& Object() const override
        {
            ESS_ASSERT(m_object);
            return *m_object;
        }

    private:
        MsgThread& m_thread;
        std::unique_ptr<T> m_object;
    };

private:
    MsgThread* m_pThread = nullptr;
    std::unique_ptr<ThreadRunnerFunc> m_runner;
};

}  // namespace iCore
