#include "NyNet/NetThread.h"

#include <typeinfo>

#include <boost/asio/executor_work_guard.hpp>

#include "ESS/Assert.h"
#include "NyLogV2/LogRoot.h"
#include "Platform/Base/TypeName.h"

namespace NyNet {

namespace {

// Serialises Instance(); trivially destructible, so it outlives every static destructor.
std::mutex g_instanceMutex;
// Set by Destroy(false): no network thread is made again in this process.
bool g_destroyedForGood = false;

}  // namespace

// Owns the instance until process exit. Made on the first request together with the thread, so
// the statics the thread's creation touches first (thread names, log root) are made before it and
// destroyed after it.
struct NetThreadHolder {
    NetThreadHolder() : m_service(new NetThread) {}
    ~NetThreadHolder()
    {
        NetThread* service = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_instanceMutex);
            std::swap(service, m_service);
        }
        delete service;
    }

    NetThread* m_service;
};

namespace {

NetThreadHolder& Holder()
{
    static NetThreadHolder s_holder;
    return s_holder;
}

}  // namespace

Utils::SafeRef<NetThread> NetThread::Instance()
{
    NetThreadHolder& holder = Holder();
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (holder.m_service == nullptr && !g_destroyedForGood)
        holder.m_service = new NetThread;
    ESS_ASSERT(holder.m_service && "Get NetThread instance after destroy");
    return Utils::SafeRef<NetThread>(holder.m_service);
}

void NetThread::Destroy(bool allowRecreation)
{
    NetThreadHolder& holder = Holder();
    NetThread* service = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        std::swap(service, holder.m_service);
        if (!allowRecreation)
            g_destroyedForGood = true;
    }
    delete service;
}

NetThread::NetThread()
    : Platform::Thread("NetThread"),
      m_started(new Utils::ThreadSyncEvent(/*bind=*/true)),
      m_log(NyLogV2::LogRoot::RootLog(), "NetThread")
{
    Start(QThread::InheritPriority);
    m_started->Wait(Utils::ThreadSyncEvent::kInfinite);
    ESS_ASSERT(m_pIoService != 0);
}

NetThread::~NetThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_pIoService != nullptr)
            m_pIoService->stop();
    }
    WaitFinished();
}

boost::asio::io_context& NetThread::GetIoService()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ESS_ASSERT(m_pIoService);
    return *m_pIoService;
}

boost::asio::io_context* NetThread::GetIoServ()
{
    ESS_ASSERT(m_pIoService);
    return m_pIoService;
}

void NetThread::Run()
{
    boost::asio::io_context io;
    auto work = boost::asio::make_work_guard(io);
    boost::asio::post(io, [this, &io] {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pIoService = &io;
        }
        m_started->Ready();
    });
    try {
        io.run();
    } catch (const std::exception& e) {
        ESS_HALT("Type=" + Platform::RawTypeName(typeid(e)) + " " + e.what());
    } catch (...) {
        ESS_HALT("Unknown exception");
    }
    work.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pIoService = nullptr;
}

}  // namespace NyNet
