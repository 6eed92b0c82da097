#include "Utils/QtMsgHandler.h"

#include <algorithm>
#include <list>

#include <QMutexLocker>

#include "ESS/Assert.h"
#include "Utils/GlobalMutex.h"

namespace Utils {

namespace {

void StaticHandle(QtMsgType type, const QMessageLogContext& context, const QString& text);

struct Entry {
    QtMsgHandler* m_owner;
    QtMsgHandler::Hook m_hook;
};

// One per process, made by the first handler object and never destroyed: Qt keeps calling its
// handler until the process ends.
class Chain {
public:
    // The earlier handler becomes the one to fall back on; Qt always has one.
    void Install()
    {
        m_prev = qInstallMessageHandler(&StaticHandle);
        ESS_ASSERT(m_prev);
    }

    std::list<Entry>::iterator Find(const QtMsgHandler* pOwner)
    {
        ESS_ASSERT(pOwner != 0);
        return std::find_if(m_list.begin(), m_list.end(), [&](const Entry& e) { return e.m_owner == pOwner; });
    }

    void Register(QtMsgHandler* pOwner, const QtMsgHandler::Hook& fn)
    {
        const auto i = Find(pOwner);
        ESS_ASSERT(i == m_list.end());
        m_list.push_back(Entry{pOwner, fn});
    }

    void Unregister(QtMsgHandler* pOwner)
    {
        const auto i = Find(pOwner);
        ESS_ASSERT(i != m_list.end());
        m_list.erase(i);
    }

    QtMessageHandler m_prev = nullptr;
    std::list<Entry> m_list;
};

Chain* g_pHandler = nullptr;

void StaticHandle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&GlobalMutex());
    ESS_ASSERT(g_pHandler);
    if (g_pHandler->m_list.empty()) {
        g_pHandler->m_prev(type, context, text);
        return;
    }
    // A hook that makes Qt report again on this thread re-enters here and walks the same list.
    for (const Entry& e : g_pHandler->m_list) {
        const QtMsgHandler::Msg msg{type, &context, text};
        if (e.m_hook(msg) != QtMsgHandler::kContinue)
            break;
    }
}

void MakeChain()
{
    QMutexLocker lock(&GlobalMutex());
    if (g_pHandler != nullptr)
        return;
    g_pHandler = new Chain;
    g_pHandler->Install();
}

}  // namespace

QtMsgHandler::QtMsgHandler(const Hook& hook)
{
    MakeChain();
    Register(this, hook);
}

QtMsgHandler::~QtMsgHandler()
{
    Unregister(this);
}

void QtMsgHandler::Register(QtMsgHandler* pOwner, const Hook& fn)
{
    QMutexLocker lock(&GlobalMutex());
    ESS_ASSERT(pOwner && fn);
    ESS_ASSERT(g_pHandler != 0);
    g_pHandler->Register(pOwner, fn);
}

void QtMsgHandler::Unregister(QtMsgHandler* pOwner)
{
    ESS_ASSERT(g_pHandler != 0);
    QMutexLocker lock(&GlobalMutex());
    g_pHandler->Unregister(pOwner);
}

void QtMsgHandler::LockGlobal()
{
    GlobalMutex().lock();
}

void QtMsgHandler::UnlockGlobal()
{
    GlobalMutex().unlock();
}

}  // namespace Utils
