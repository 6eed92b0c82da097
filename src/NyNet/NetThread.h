#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/shared_ptr.hpp>

#include "NyLogV2/Log.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/SafeRef.h"
#include "Utils/SafeRefServer.h"
#include "Utils/ThreadSyncEvent.h"

namespace NyNet {

// The one network thread of the process ("NetThread"): it owns the asio I/O context and runs its
// loop; every network half of a socket lives on it. Made by the first Instance() (which returns
// once the loop runs) and destroyed at process exit. An exception escaping a handler ends the
// process with "Type=<type> <message>".
class NetThread final : public Platform::Thread, public virtual Utils::SafeRefServer {
public:
    // Any thread; a call after the instance was destroyed is a failed assertion.
    static Utils::SafeRef<NetThread> Instance();
    // Ends and joins the thread (no reference to it may be left). With allowRecreation false a
    // later Instance() is a failed assertion "Get NetThread instance after destroy".
    static void Destroy(bool allowRecreation);

    ~NetThread() override;

    // The loop's I/O context; "m_pIoService" (a failed assertion) while the loop does not run.
    boost::asio::io_context& GetIoService();
    boost::asio::io_context* GetIoServ();

    // Runs fn on the network thread and returns once it has run. Never call them on the network
    // thread itself. An exception of fn is rethrown in the caller.
    template <class TFn>
    static void InvokeBlocking(const Utils::SafeRef<NetThread>& thread, TFn fn)
    {
        InvokeBlockingWithResult<bool>(thread, [fn = std::move(fn)]() mutable {
            fn();
            return true;
        });
    }

    // The same for a function with a result, returned to the caller.
    template <class TResult, class TFn>
    static TResult InvokeBlockingWithResult(const Utils::SafeRef<NetThread>& thread, TFn fn)
    {
        struct Slot {
            std::optional<TResult> m_result;
            std::exception_ptr m_error;
        };
        Slot slot;
        boost::shared_ptr<Utils::ThreadSyncEvent> done(new Utils::ThreadSyncEvent(/*bind=*/true));
        boost::asio::post(thread->GetIoService(), [done, &slot, fn = std::move(fn)]() mutable {
            try {
                slot.m_result.emplace(fn());
            } catch (...) {
                slot.m_error = std::current_exception();
            }
            done->Ready();
        });
        done->Wait(Utils::ThreadSyncEvent::kInfinite);
        if (slot.m_error)
            std::rethrow_exception(slot.m_error);
        return std::move(*slot.m_result);
    }

private:
    NetThread();
    void Run() override;

    boost::asio::io_context* m_pIoService = nullptr;
    boost::shared_ptr<Utils::ThreadSyncEvent> m_started;
    NyLogV2::Log m_log;
    std::mutex m_mutex;

    friend struct NetThreadHolder;
};

}  // namespace NyNet
