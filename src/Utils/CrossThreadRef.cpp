#include "Utils/CrossThreadRef.h"

#include <algorithm>

#include "ESS/Assert.h"
#include "Platform/Base/ThreadId.h"

namespace Utils::CtRefImpl {

namespace {

// The text names the thread class's id query, which this level reaches through the platform base.
void AssertHostThread(Platform::ThreadId hostThread)
{
    if (hostThread != Platform::GetCurrentThreadId())
        ESS_HALT("m_threadId == Thread::GetCurrentThreadID()");
}

}  // namespace

class CrossThreadRefHostEx<1>::Body final : public IHost {
public:
    explicit Body(const Poster& fn) : m_fn(fn), m_threadId(Platform::GetCurrentThreadId()) {}

    ~Body() override
    {
        ESS_ASSERT(!m_fn);
        ESS_ASSERT(m_notifyList.empty());
    }

    bool PutMsg(const Task& f) override
    {
        ESS_ASSERT(f);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (!m_fn)
            return false;
        m_fn(f);
        return true;
    }

    bool Alive() const override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return !m_fn.empty();
    }

    bool AliveSafe() const override
    {
        AssertHostThread(m_threadId);
        return !m_fn.empty();
    }

    std::unique_lock<std::recursive_mutex> Lock() const override
    {
        return std::unique_lock<std::recursive_mutex>(m_mutex);
    }

    AnyValueHolder DestroyResult() const override
    {
        ESS_ASSERT(!Alive());
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        return m_destroyResult;
    }

    void Subscribe(const void* pParent, const boost::function<void(const AnyValueHolder&)>& fn) override
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        if (m_fn)
            m_notifyList.push_back(Entry{pParent, fn});
        else
            fn(m_destroyResult);
    }

    void RemoveByParent(const void* pParent) override
    {
        ESS_ASSERT(pParent);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_notifyList.erase(std::remove_if(m_notifyList.begin(), m_notifyList.end(),
                                          [&](const Entry& e) { return e.m_parent == pParent; }),
                           m_notifyList.end());
    }

    void Destroy(const AnyValueHolder& result)
    {
        AssertHostThread(m_threadId);
        ESS_ASSERT(m_fn);
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_fn.clear();
        m_destroyResult = result;
        // A subscriber may unsubscribe while it is told: walk a copy.
        const std::vector<Entry> entries = m_notifyList;
        for (const Entry& e : entries)
            e.m_fn(result);
    }

private:
    struct Entry {
        const void* m_parent;
        boost::function<void(const AnyValueHolder&)> m_fn;
    };

    mutable std::recursive_mutex m_mutex;
    Poster m_fn;
    std::vector<Entry> m_notifyList;
    const Platform::ThreadId m_threadId;
    AnyValueHolder m_destroyResult;
};

CrossThreadRefHostEx<1>::CrossThreadRefHostEx(const Poster& fn)
{
    ESS_ASSERT(fn);
    m_body = std::make_shared<Body>(fn);
}

CrossThreadRefHostEx<1>::~CrossThreadRefHostEx()
{
    if (!Destroyed())
        DoDestroy(AnyValueHolder());
}

CrossThreadRef CrossThreadRefHostEx<1>::MakeRef(const Task& handler, const Task& onDestroy)
{
    m_checker.Assert();
    ESS_ASSERT(!Destroyed());
    return CrossThreadRef(std::make_shared<CrossThreadRef::Body>(handler, m_body, onDestroy));
}

void CrossThreadRefHostEx<1>::DoDestroy(const AnyValueHolder& result)
{
    ESS_ASSERT(m_body);
    m_body->Destroy(result);
    m_body.reset();
}

std::shared_ptr<IHost> CrossThreadRefHostEx<1>::Host() const
{
    return m_body;
}

CrossThreadRef::Body::Body(const Task& handler, std::shared_ptr<IHost> host, const Task& onDestroy)
    : m_onDestroy(onDestroy)
{
    ESS_ASSERT(host);
    m_store = std::make_shared<DataStore>(DataStore{handler, std::move(host)});
}

CrossThreadRef::Body::~Body()
{
    IHost& host = *m_store->m_host;
    if (m_onDestroy)
        host.PutMsg(m_onDestroy);
    host.RemoveByParent(this);
    m_destroyList.clear();
    m_store.reset();
}

CrossThreadRef::CrossThreadRef(const EmptyAccessHandler& onEmptyAccess)
    : m_emptyAccess(std::make_shared<EmptyAccessHandler>(onEmptyAccess))
{
}

bool CrossThreadRef::Post() const
{
    if (!m_body) {
        if (!m_emptyAccess) {
            ESS_HALT("No handler, access to empty ref");
            return false;
        }
        const EmptyAccessHandler& fn = *m_emptyAccess;
        ESS_ASSERT(fn);
        fn(*this);
        return false;
    }
    const std::shared_ptr<DataStore> store = m_body->Store();
    return store->m_host->PutMsg([store] {
        if (!store->m_host->AliveSafe())
            return;
        store->m_handler();
    });
}

}  // namespace Utils::CtRefImpl
