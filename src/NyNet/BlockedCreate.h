#pragma once

#include "ESS/Assert.h"
#include "NyNet/NetThread.h"
#include "Utils/SafeRef.h"

namespace NyNet {

// Holds one object that lives on the network thread: made and destroyed there while the holder's
// thread waits. Never used on the network thread itself.
template <class T>
class BlockedCreate {
public:
    BlockedCreate() : m_thread(NetThread::Instance()) {}
    ~BlockedCreate() { Reset(); }
    BlockedCreate(const BlockedCreate&) = delete;
    BlockedCreate& operator=(const BlockedCreate&) = delete;

    // Destroys the held object, then holds what factory (run on the network thread) makes.
    template <class TFactory>
    void Reset(TFactory factory)
    {
        Reset();
        m_pObj = NetThread::InvokeBlockingWithResult<T*>(m_thread, factory);
        ESS_ASSERT(m_pObj != 0);
    }

    void Reset()
    {
        if (m_pObj == nullptr)
            return;
        T* const pObj = m_pObj;
        NetThread::InvokeBlocking(m_thread, [pObj] { delete pObj; });
        m_pObj = nullptr;
    }

    T& operator*() const
    {
        ESS_ASSERT(m_pObj != 0);
        return *m_pObj;
    }

private:
    Utils::SafeRef<NetThread> m_thread;
    T* m_pObj = nullptr;
};

}  // namespace NyNet
