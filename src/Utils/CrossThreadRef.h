#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <boost/function.hpp>

#include "Platform/Base/ThreadId.h"
#include "Utils/AnyValueHolder.h"
#include "Utils/IVirtualDestroy.h"
#include "Utils/ThreadContextChecker.h"

namespace Utils::CtRefImpl {

using Task = boost::function<void()>;
// Delivers a task to the host thread, where it runs later.
using Poster = boost::function<void(const Task&)>;

// A host thread as its references see it.
class IHost {
public:
    virtual ~IHost() = default;
    // Hands f to the host thread; false once the host is destroyed. Any thread.
    virtual bool PutMsg(const Task& f) = 0;
    // Whether the host still has its poster; any thread (takes the host's lock).
    virtual bool Alive() const = 0;
    // The same, on the host thread only, without the lock.
    virtual bool AliveSafe() const = 0;
    virtual std::unique_lock<std::recursive_mutex> Lock() const = 0;
    // The value the host was destroyed with; only once it is destroyed.
    virtual AnyValueHolder DestroyResult() const = 0;
    // Calls fn with the destroy result when the host is destroyed, or at once when it already is.
    virtual void Subscribe(const void* pParent, const boost::function<void(const AnyValueHolder&)>& fn) = 0;
    virtual void RemoveByParent(const void* pParent) = 0;
};

// A copyable handle to a handler that runs on one host thread, fired from any thread: the call
// is posted to the host and runs there only while the host is alive.
class CrossThreadRef : public IVirtualDestroy {
public:
    using EmptyAccessHandler = boost::function<void(const CrossThreadRef&)>;

    // A reference without body: posting through it is the empty-access handler's business, or a
    // failed assertion "No handler, access to empty ref" when it has none.
    CrossThreadRef() = default;
    explicit CrossThreadRef(const EmptyAccessHandler& onEmptyAccess);

    // True when the call was handed to the host (it may still find the host dead and drop it).
    bool Post() const;
    bool Empty() const { return !m_body; }

private:
    template <int>
    friend class CrossThreadRefHostEx;

    struct DataStore {
        Task m_handler;
        std::shared_ptr<IHost> m_host;
    };

    class Body {
    public:
        Body(const Task& handler, std::shared_ptr<IHost> host, const Task& onDestroy);
        ~Body();
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;

        const std::shared_ptr<DataStore>& Store() const { return m_store; }

    private:
        std::shared_ptr<DataStore> m_store;
        Task m_onDestroy;
        std::vector<std::unique_ptr<IBasicInterface>> m_destroyList;
    };

    explicit CrossThreadRef(std::shared_ptr<Body> body) : m_body(std::move(body)) {}

    std::shared_ptr<Body> m_body;
    std::shared_ptr<EmptyAccessHandler> m_emptyAccess;
};

template <int>
class CrossThreadRefHostEx;

// The owner side of a host thread; made, used and destroyed on that thread.
template <>
class CrossThreadRefHostEx<1> {
public:
    // poster must not be empty (a failed assertion "fn").
    explicit CrossThreadRefHostEx(const Poster& poster);
    // Destroys the host (with an empty result) when DoDestroy has not.
    ~CrossThreadRefHostEx();
    CrossThreadRefHostEx(const CrossThreadRefHostEx&) = delete;
    CrossThreadRefHostEx& operator=(const CrossThreadRefHostEx&) = delete;

    // A reference whose handler runs on this thread; onDestroy (may be empty) is posted here when
    // the reference's last copy goes.
    CrossThreadRef MakeRef(const Task& handler, const Task& onDestroy = {});
    // From now on nothing posted through the references runs; subscribers get result.
    void DoDestroy(const AnyValueHolder& result);
    bool Destroyed() const { return !m_body; }
    // The host as references see it (null once destroyed).
    std::shared_ptr<IHost> Host() const;

    class Body;

private:
    ThreadContextChecker m_checker;
    std::shared_ptr<Body> m_body;
};

}  // namespace Utils::CtRefImpl
