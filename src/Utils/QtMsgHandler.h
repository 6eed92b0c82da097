#pragma once

#include <QString>
#include <QtGlobal>
#include <boost/function.hpp>

namespace Utils {

// Lets several parts of the system look at Qt's messages in turn. The first object installs one
// handler in Qt and remembers the handler that was there before; every object adds its hook to
// the chain for as long as it lives. Hooks are called in registration order under the global
// mutex (Utils::GlobalMutex), on whatever thread Qt reports from; with no hook registered the
// messages reach the earlier handler again.
class QtMsgHandler {
public:
    struct Msg {
        QtMsgType m_type;
        const QMessageLogContext* m_pContext;  // valid only during the call
        QString m_text;
    };

    // kContinue passes the message on to the next hook; anything else ends the walk.
    enum HookResult { kStop = 0, kContinue = 1 };
    using Hook = boost::function<HookResult(const Msg&)>;

    // An empty hook is a failed assertion "pOwner && fn".
    explicit QtMsgHandler(const Hook& hook);
    ~QtMsgHandler();
    QtMsgHandler(const QtMsgHandler&) = delete;
    QtMsgHandler& operator=(const QtMsgHandler&) = delete;

    // The chain's own entry points; an object already registered fails "i == m_list.end()", one
    // that is not "i != m_list.end()".
    static void Register(QtMsgHandler* pOwner, const Hook& fn);
    static void Unregister(QtMsgHandler* pOwner);

    // Take and release the process-wide recursive mutex that guards the chain, for callers whose
    // work must not interleave with a hook's output (console writes, a library's one-time set-up).
    // Every LockGlobal needs its UnlockGlobal on the same thread.
    static void LockGlobal();
    static void UnlockGlobal();
};

}  // namespace Utils
