#include "CrashReporterTestUtils/Crasher.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include <QObject>
#include <QThread>
#include <boost/function.hpp>

#include "CrashReporter/CrHook.h"
#include "ESS/Assert.h"
#include "ESS/NoReturnException.h"
#include "ESS/Throw.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Platform/WinImpl/OsTryCatch.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/ExceptionMsg.h"
#include "Utils/Guarded/ThreadRunFn.h"
#include "Utils/IExecutor.h"
#include "Utils/QtSignalToFunc.h"
#include "Utils/TextEncodings.h"
#include "iCore/MsgThread.h"
#include "iCore/ThreadContext.h"
#include "iCore/ThreadRunnerFunc.h"

namespace CrashReporterTestUtils {

namespace {

volatile std::uintptr_t g_zero = 0;
// The handler slot: nothing in the system sets it.
void (*volatile g_handler)() = nullptr;

// A write through an address made at run time, so no optimiser can drop it; the sanitizers'
// own null check is left out on purpose (the fault is the point).
__attribute__((noinline, no_sanitize("undefined"))) void WriteToZero()
{
    *reinterpret_cast<volatile std::int32_t*>(g_zero) = 0;
}

__attribute__((noinline)) void CrashInsideQt()
{
    auto* object = new QObject;
    auto* receiver = new Utils::QtSignalToFunc(object, "objectNameChanged", [] {});
    std::memset(static_cast<void*>(receiver), 0, sizeof(Utils::QtSignalToFunc));
    object->setObjectName(QStringLiteral("123"));
    delete object;
}

__attribute__((noinline)) void CrashLogAlive()
{
    alignas(NyLogV2::Log) static unsigned char storage[sizeof(NyLogV2::Log)];
    auto* log = new (storage) NyLogV2::Log(NyLogV2::LogRoot::RootLog(), "LogAliveAssetion");
    log->~Log();
    log->Add(NyLogV2::TagInfo, "Crash...");
    WriteToZero();
}

}  // namespace

// The tool's own message thread.
class Crasher::iCoreThread {
public:
    iCoreThread()
        : m_runner(MakeProfile(), [this](iCore::MsgThread& thread) { m_msgThread = &thread; }),
          m_context(new Utils::ThreadContext(m_msgThread->CreateContext()))
    {
    }

    std::shared_ptr<Utils::ThreadContext> Context() const { return m_context; }

private:
    static iCore::ThreadRunnerFuncProfile MakeProfile()
    {
        iCore::ThreadRunnerFuncProfile profile;
        profile.name = "iCoreCrasherThread";
        profile.priority = QThread::LowPriority;
        return profile;
    }

    iCore::MsgThread* m_msgThread = nullptr;
    iCore::ThreadRunnerFunc m_runner;
    std::shared_ptr<Utils::ThreadContext> m_context;
};

Crasher::Crasher() = default;

Crasher::~Crasher()
{
    m_threads.clear();
    m_thread.reset();
}

const std::wstring& Crasher::CrashMessage()
{
    static const std::wstring kMessage = L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439 Winter is coming...";
    return kMessage;
}

void Crasher::Add(const std::string& name, std::shared_ptr<Utils::ThreadContext> context)
{
    ESS_ASSERT(m_threads.find(name) == m_threads.end());
    m_threads[name] = std::move(context);
}

void Crasher::AddMsgThread()
{
    ESS_ASSERT(m_thread == 0);
    m_thread = std::make_unique<iCoreThread>();
    Add("iCore", m_thread->Context());
}

void Crasher::Crash(const std::string& threadName, const CrashType& type)
{
    if (threadName.empty()) {
        DoCrash(type);
        return;
    }
    if (threadName == "+u")
        CrashInNewThread(type, false);
    else if (threadName == "+p")
        CrashInNewThread(type, true);
    else if (threadName == "+r")
        CrashInRawThread(type);
    const auto i = m_threads.find(threadName);
    ESS_ASSERT(i != m_threads.end());
    const CrashType copy = type;
    i->second->RunSync([copy] { DoCrash(copy); }, 0xFFFFFFFF);
}

void Crasher::DoCrash(const CrashType& type)
{
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "OS crash mode before crash {}", CrashReporter::ErrorModeToString());
    if (type == CrashType(CrashType::Assert)) {
        ESS::RaiseAssertion(CrashMessage(), ESS_HERE, true);
    } else if (type == CrashType(CrashType::AV)) {
        WriteToZero();
    } else if (type == CrashType(CrashType::Std)) {
        throw Utils::ExceptionMsg(Utils::UnicodeToUtf8(CrashMessage()));
    } else if (type == CrashType(CrashType::ESS)) {
        ESS_THROW(CustomException, CrashMessage());
    } else if (type == CrashType(CrashType::UDT)) {
        throw UserDefinedType();
    } else if (type == CrashType(CrashType::InsideQt)) {
        CrashInsideQt();
    } else if (type == CrashType(CrashType::StackOverflow)) {
        CrashStackOverflow();
    } else if (type == CrashType(CrashType::LogAlive)) {
        CrashLogAlive();
    } else if (type == CrashType(CrashType::OutOfMem)) {
        CrashOutOfMemory();
    } else if (type == CrashType(CrashType::DoubleOutOfMem)) {
        CrashCallHandler();
    }
    ESS::ThrowNoReturn(ESS_HERE);
}

void Crasher::CrashInRawThread(const CrashType& type)
{
    class RawThread : public QThread {
    public:
        explicit RawThread(const CrashType& type) : m_type(type) {}

    private:
        void run() override { DoCrash(m_type); }
        const CrashType m_type;
    };
    RawThread thread(type);
    thread.start(QThread::InheritPriority);
    thread.wait();
}

void Crasher::CrashInNewThread(const CrashType& type, bool isProtected)
{
    const CrashType copy = type;
    auto body = [copy, isProtected] {
        if (!isProtected) {
            DoCrash(copy);
            return;
        }
        auto crash = [copy] { DoCrash(copy); };
        Utils::ExecuterWrapper<decltype(crash)&> executor(crash);
        if (std::unique_ptr<Utils::ExceptionInfo> info = Platform::OsTryCatch(executor, Platform::enOsTCTRegular))
            ESS::HaltOnUnexpected(*info, L"Crasher");
    };
    Utils::ThreadRunFn::Create(body, "CrashInRawThread").reset();
}

void Crasher::CrashStackOverflow()
{
    static volatile int depth = 0;
    boost::function<void()> fn;
    // The work after the call keeps the call from becoming a jump.
    fn = [&fn] {
        fn();
        depth = depth + 1;
    };
    fn();
}

void Crasher::CrashOutOfMemory()
{
    static std::vector<char*>* const blocks = new std::vector<char*>;
    for (;;) {
        char* block = new char[1048576];
        // Touched, so that the memory is really taken.
        std::memset(block, 1, 1048576);
        blocks->push_back(block);
    }
}

void Crasher::CrashCallHandler()
{
    if (void (*handler)() = g_handler)
        handler();
    else
        CrashOutOfMemory();
}

std::string Crasher::Help() const
{
    const std::string indent = "  ";
    std::string text = "threads:\n";
    text += indent + "''   -- for current thread\n";
    text += indent + "'+u' -- for start new unprotected thread\n";
    text += indent + "'+p' -- for start new protected   thread\n";
    text += indent + "'+r' -- for start new raw thread (QThread)\n";
    for (const auto& entry : m_threads)
        text += indent + "'" + entry.first + "'\n";
    text += "\ncrash types:\n";
    const NyMeta::EnumRawInfo& info = CrashType::Table();
    for (std::uint32_t i = 0; i < info.m_count; ++i)
        text += indent + info.m_names[i] + "\n";
    return text;
}

}  // namespace CrashReporterTestUtils
