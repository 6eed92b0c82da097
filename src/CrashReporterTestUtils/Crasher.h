#pragma once

#include <map>
#include <memory>
#include <string>

#include "CrashReporterTestUtils/CrashType.h"
#include "ESS/Exception.h"

namespace Utils {
class ThreadContext;
}

namespace CrashReporterTestUtils {

// Provokes crashes of chosen kinds on chosen threads, to try the crash handler, the fatal end
// and the thread guards on a real process. Test code that ships in the program. Used by the
// thread that made it.
class Crasher {
public:
    class CustomException : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };
    struct UserDefinedType {};

    Crasher();
    ~Crasher();
    Crasher(const Crasher&) = delete;
    Crasher& operator=(const Crasher&) = delete;

    // Registers a thread under a name; a name registered before is a failed assertion.
    void Add(const std::string& name, std::shared_ptr<Utils::ThreadContext> context);
    // Starts the tool's own message thread "iCoreCrasherThread" and registers it as "iCore"; once.
    void AddMsgThread();

    // Crashes on the named thread: "" the caller, "+u"/"+p" a new unprotected/protected thread,
    // "+r" a raw QThread, else a registered thread (an unknown name is a failed assertion).
    void Crash(const std::string& threadName, const CrashType& type);

    // Crashes on the calling thread; never returns normally ("No return!" when the crash did).
    static void DoCrash(const CrashType& type);
    static void CrashInRawThread(const CrashType& type);
    static void CrashInNewThread(const CrashType& type, bool isProtected);
    static void CrashStackOverflow();
    static void CrashOutOfMemory();
    static void CrashCallHandler();

    std::string Help() const;

    // "Русский Winter is coming..."
    static const std::wstring& CrashMessage();

private:
    class iCoreThread;

    std::map<std::string, std::shared_ptr<Utils::ThreadContext>> m_threads;
    std::unique_ptr<iCoreThread> m_thread;
};

}  // namespace CrashReporterTestUtils
