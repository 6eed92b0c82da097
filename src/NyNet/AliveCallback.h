#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "ESS/Assert.h"
#include "Utils/ThreadContextChecker.h"

namespace Utils {

namespace details {
// The proxy's alive flag is read and written only on the owner's thread.
struct AliveCallbackStrategyThreadUnsafe {};
}  // namespace details

// Wraps completion handlers of an object that runs asynchronous operations, so that a completion
// arriving after the object is gone, or after it abandoned its operations with Reset, is dropped
// instead of run. Made, reset and destroyed on the owner's thread (asserted); wrapped handlers run
// there too (asserted). MakeCallback may be called from any thread.
template <class TStrategy>
class AliveCallback {
public:
    class Proxy {
    public:
        explicit Proxy(boost::shared_ptr<ThreadContextChecker> context) : m_context(std::move(context)) {}

        // A handler of f's signature that holds ptr (this proxy) and runs f only while alive.
        template <class TFn>
        auto MakeCallback(const boost::shared_ptr<Proxy>& ptr, TFn f)
        {
            ESS_ASSERT(ptr.get() == this);
            return [ptr, f = std::move(f)](auto&&... args) mutable {
                ptr->Invoke([&] { f(std::forward<decltype(args)>(args)...); });
            };
        }

        template <class TCall>
        void Invoke(const TCall& call)
        {
            m_context->Assert();
            if (m_alive)
                call();
        }

        void Kill()
        {
            m_context->Assert();
            m_alive = false;
        }

    private:
        bool m_alive = true;
        boost::shared_ptr<ThreadContextChecker> m_context;
    };

    AliveCallback()
        : m_context(new ThreadContextChecker()), m_proxy(new Proxy(m_context))
    {
    }

    ~AliveCallback()
    {
        m_context->Assert();
        m_proxy->Kill();
    }

    AliveCallback(const AliveCallback&) = delete;
    AliveCallback& operator=(const AliveCallback&) = delete;

    template <class TFn>
    auto MakeCallback(TFn f)
    {
        boost::shared_ptr<Proxy> proxy;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            proxy = m_proxy;
        }
        return proxy->MakeCallback(proxy, std::move(f));
    }

    // Every handler wrapped before is dropped when it completes; later ones run.
    void Reset()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_context->Assert();
        m_proxy->Kill();
        m_proxy.reset(new Proxy(m_context));
    }

private:
    boost::shared_ptr<ThreadContextChecker> m_context;
    boost::shared_ptr<Proxy> m_proxy;
    std::mutex m_mutex;
};

}  // namespace Utils
