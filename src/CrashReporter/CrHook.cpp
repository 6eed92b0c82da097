#include "CrashReporter/CrHook.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <mutex>

#include "CrashReporter/CrPlatform.h"
#include "ESS/Assert.h"
#include "Platform/Base/Abort.h"
#include "Platform/Base/StackTrace.h"
#include "Platform/WinImpl/WinExcept/FaultGuard.h"
#include "Utils/DebugLogFile.h"
#include "Utils/WidenString.h"

namespace CrashReporter {

namespace {

// Made before main runs and never destroyed: a fatal end may come during static destruction.
std::mutex& CrashLock()
{
    static std::mutex* const lock = new std::mutex;
    return *lock;
}
[[maybe_unused]] std::mutex& g_crashLockMadeEarly = CrashLock();

// The thread that writes the report, once one does.
std::atomic<pid_t> g_writer{0};

pid_t CurrentTid()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The installed handler.
class Hook {
public:
    explicit Hook(const HookParams& params) : m_params(params)
    {
        // Without its dump tool nothing would watch the faults of this mode: the filter takes them,
        // so that they still end in a report and a dump.
        const bool toolWatches =
            m_params.m_mode == WinHookMode(WinHookMode::Procdump) && detail::LaunchProcDump(m_params);
        if (m_params.m_mode == WinHookMode(WinHookMode::Internal) ||
            (m_params.m_mode == WinHookMode(WinHookMode::Procdump) && !toolWatches))
            InstallSegfaultFilter();
        if (m_params.m_errorMode)
            detail::FixErrorMode();
        // The exit observers are called in the order they were added, by every thread that ends
        // the process; the handler is never removed.
        Platform::AddExitObserver(&Hook::Observer);
    }

    // Under the crash lock.
    void AddAttachmentLocked(const std::wstring& path, const std::string& name) { m_attachments.emplace_back(path, name); }

    void Callback(const Platform::ExitInformation& info);

private:
    static void Observer(const Platform::ExitInformation& info);

    Attachments m_attachments;
    std::wstring m_extraInfo;
    const HookParams m_params;
};

std::atomic<Hook*> g_pHook{nullptr};

void Hook::Observer(const Platform::ExitInformation& info)
{
    if (Hook* hook = g_pHook.load())
        hook->Callback(info);
}

void Hook::Callback(const Platform::ExitInformation& info)
{
    // A fatal end inside the writing (a fault in the writer) must not wait for itself.
    if (g_writer.load() == CurrentTid())
        Platform::Terminate();
    CrashLock().lock();
    if (info.m_stage != 1) {
        CrashLock().unlock();
        return;
    }
    // Held until the process is gone: other threads that end the process wait here.
    g_writer = CurrentTid();
    detail::ReleaseMemoryReserve();
    try {
        const std::wstring reportPath = MakeReportPath(m_params.m_reportFolder);
        const std::wstring::size_type dot = reportPath.rfind(L".crash");
        const std::wstring dumpPath = reportPath.substr(0, dot) + L".dmp";
        if (WriteMiniDump(dumpPath, info.m_sysException, m_params.m_fullDump))
            m_attachments.emplace_back(dumpPath, "dump");
        WriteReport(reportPath, m_attachments, m_extraInfo, info);
    } catch (const std::exception& e) {
        Halt(std::string("Unexpected exception in Callback(); ") + e.what());
    }
    Platform::Terminate();
}

}  // namespace

void InstallHook(const HookParams& params)
{
    const std::lock_guard<std::mutex> lock(CrashLock());
    ESS_ASSERT(g_pHook == 0);
    g_pHook = new Hook(params);
}

bool IsHookInstalled()
{
    return g_pHook.load() != nullptr;
}

bool AddAttachment(const std::wstring& path, const std::string& name)
{
    const std::lock_guard<std::mutex> lock(CrashLock());
    Hook* hook = g_pHook.load();
    if (hook == nullptr)
        return false;
    hook->AddAttachmentLocked(path, name);
    return true;
}

void Halt(const std::string& text)
{
    std::string message = "CrashReporter halt\n" + text;
    std::string stack;
    Platform::GetStackTrace(stack);
    if (!stack.empty())
        message += "\n" + stack;
    std::cerr << message << std::endl;
    Utils::WriteDebugLog(Utils::WidenString(message), true);
    Platform::Terminate();
    std::abort();
}

}  // namespace CrashReporter
