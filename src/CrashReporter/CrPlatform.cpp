/*
 * Gives the crash handler its system side on Linux, with parts shaped like Windows.
 * InstallSegfaultFilter prepares everything ahead of any fault: two address-space reserves, thread
 * parking, the emulated dbghelp entry and the alternate signal stack. It then sends unhandled
 * faults and uncaught C++ exceptions into a WinException record, which Platform::Abort carries to
 * the fatal end. WriteMiniDump later loads the emulated "MiniDumpWriteDump" through the DLL
 * loader, and that entry forwards the record to MiniDump::Write. The error-mode helpers work
 * through the "Kernel32.dll" entries, and LaunchProcDump starts the external dump tool as the
 * alternative to the filter.
 */
#include "CrashReporter/CrPlatform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "ApiHook/InlineHook.h"
#include "CrashReporter/MiniDump/MiniDumpWriter.h"
#include "CrashReporter/MiniDump/ThreadParking.h"
#include "ESS/Assert.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Platform/Base/Abort.h"
#include "Platform/WinImpl/Win32/DllLoader.h"
#include "Platform/WinImpl/Win32/ErrorMode.h"
#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"
#include "Platform/WinImpl/WinExcept/FaultGuard.h"
#include "Platform/WinImpl/WinExcept/SignalRecord.h"
#include "Platform/WinImpl/WinExcept/CppExceptionInfo.h"
#include "Utils/ExeName.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/TextEncodings.h"

namespace CrashReporter {

namespace {

// Seconds the report writing may take before the process is ended from outside the writer
// (a fault inside the allocator would otherwise leave it waiting for itself).
constexpr unsigned kDeadManSeconds = 60;

// The filter record: the terminate handler that was there before. Never destroyed.
struct ExceptionFilter {
    std::terminate_handler m_previous = nullptr;
};
// Set only by InstallSegfaultFilter, after everything the handlers use is ready; OnUnhandledFault
// treats null as a failed assertion.
std::atomic<ExceptionFilter*> g_pFilter{nullptr};

// Address space kept back for the crash handler: an end by exhausted memory finds none. Two parts,
// as describing a fault reads the modules' symbol tables and may take all it is given: the
// writer's part stays kept until the report and the dump are written.
constexpr std::size_t kMemoryReserveBytes = 32u << 20;
// Each holds one inaccessible mapping of kMemoryReserveBytes (32 MiB) or null; exchanging it for
// null lets exactly one caller unmap it.
std::atomic<void*> g_describeReserve{nullptr};
std::atomic<void*> g_writeReserve{nullptr};

void Unreserve(std::atomic<void*>& reserve)
{
    if (void* block = reserve.exchange(nullptr))
        ::munmap(block, kMemoryReserveBytes);
}

void Reserve(std::atomic<void*>& reserve)
{
    // PROT_NONE with MAP_NORESERVE takes address space only, no memory or swap; when mmap fails
    // the reserve is left unchanged and the crash path has nothing to give back.
    void* block =
        ::mmap(nullptr, kMemoryReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block != MAP_FAILED)
        reserve = block;
}

// The exception's own type and text, without the stack's names: what can still be said when
// describing it in full failed.
std::wstring ShortDescription(const std::exception_ptr& thrown)
{
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
        return Utils::ExceptionInfo(e).GetDescription();
    } catch (...) {
    }
    return L"Unknown exception";
}

// What the emulated "dbghelp.dll" entry is given, in the shape of its Windows counterpart.
struct MiniDumpExceptionInformation {
    std::uint32_t m_threadId;
    const detail::WinException* m_exception;
    int m_clientPointers;
};
using MiniDumpWriteDumpFn = int (*)(void* process, std::uint32_t processId, int file, std::uint32_t dumpType,
                                    const MiniDumpExceptionInformation* exception, const void* userStreams,
                                    const void* callback);

// Stands in for the Windows entry: the process handle, process id, user streams and callback are
// ignored, the file is a descriptor, and the result is 1 or 0 like a Windows BOOL.
int MiniDumpWriteDumpEmu(void*, std::uint32_t, int file, std::uint32_t dumpType,
                         const MiniDumpExceptionInformation* exception, const void*, const void*)
{
    MiniDump::FaultInfo fault;
    const MiniDump::FaultInfo* pFault = nullptr;
    // Without exception information, or without a record in it, the dump is written with no fault;
    // otherwise the record's fields are copied into a FaultInfo that lives only for this call.
    if (exception != nullptr && exception->m_exception != nullptr) {
        const detail::WinException& e = *exception->m_exception;
        fault.m_threadId = static_cast<pid_t>(exception->m_threadId);
        fault.m_signal = e.m_signal;
        fault.m_siCode = e.m_siCode;
        fault.m_address = e.m_record.m_address;
        fault.m_touched = e.m_touched;
        fault.m_code = e.m_record.m_code;
        fault.m_context = e.m_pointers.m_context;
        pFault = &fault;
    }
    return MiniDump::Write(file, dumpType, pFault) ? 1 : 0;
}

void RegisterDbgHelp()
{
    static std::once_flag done;
    std::call_once(done, [] {
        Win32::RegisterEmulatedLibrary(L"dbghelp.dll",
                                       {{"MiniDumpWriteDump", reinterpret_cast<void*>(&MiniDumpWriteDumpEmu)}});
    });
}

pid_t CurrentTid()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Ends the process through the fatal end with the fault's record; does not return.
void AbortWithFault(detail::WinException& fault)
{
    // The fault is described from its pointers first; Platform::Abort receives the record, so the
    // exit callback can pass it on to the dump writer.
    const Utils::ExceptionInfo info = WinExcept::GetExceptionInfo(fault.m_pointers);
    Platform::Abort(info.GetDescription(), L"Unhandled system exception", &fault);
}

void OnUnhandledFault(int sig, siginfo_t* si, ucontext_t* uc)
{
    // A null filter ends with the brief "Assertion" and no record, so that dump gets no exception
    // stream.
    if (g_pFilter.load() == nullptr)
        Platform::Abort(L"g_pFilter != 0", L"Assertion", nullptr);
    // A debugger sees the fault: it comes back when the handler returns to the default action.
    if (detail::IsDebuggerPresent())
        return;
    ::alarm(kDeadManSeconds);
    // Only the describing part is given back here; the writing part stays until the exit callback
    // releases all of it.
    detail::ReleaseDescribeReserve();
    detail::WinException fault;
    // Record, pointers and signal details live in this handler's frame, and m_pointers points at
    // this frame's record and the signal's context; both stay valid because AbortWithFault does
    // not return.
    WinExcept::RecordFromSignal(sig, si, uc, fault.m_record);
    fault.m_pointers.m_record = &fault.m_record;
    fault.m_pointers.m_context = uc;
    fault.m_threadId = CurrentTid();
    fault.m_signal = sig;
    fault.m_siCode = si->si_code;
    fault.m_touched = reinterpret_cast<std::uint64_t>(si->si_addr);
    AbortWithFault(fault);
}

// An exception that nothing caught: the fault of the C++ runtime's throw, as on the system where
// it reaches the same filter.
void OnTerminate()
{
    std::exception_ptr thrown = std::current_exception();
    ExceptionFilter* filter = g_pFilter.load();
    // No exception in flight means std::terminate was called directly; that case, like an attached
    // debugger, goes to the previous handler and then std::abort, and this handler writes no
    // report.
    if (!thrown || detail::IsDebuggerPresent()) {
        if (filter != nullptr && filter->m_previous != nullptr)
            filter->m_previous();
        std::abort();
    }
    ::alarm(kDeadManSeconds);
    detail::ReleaseDescribeReserve();
    std::wstring description;
    try {
        std::rethrow_exception(thrown);
    } catch (...) {
        try {
            description = WinExcept::DescribeCurrentException().GetDescription();
        } catch (...) {
            // Out of memory while describing: the report is written with less rather than lost.
            detail::ReleaseMemoryReserve();
            // With the whole reserve released, the short form still gives the std::exception's
            // type and text, or "Unknown exception".
            description = ShortDescription(thrown);
        }
    }
    // The dump takes this thread's registers here.
    static thread_local ucontext_t t_context;
    ::getcontext(&t_context);
    detail::WinException fault;
    fault.m_record.m_code = WinExcept::kCppException;
    // The address is the instruction pointer that getcontext saved, a point inside this function,
    // because a thrown exception has no faulting instruction.
    fault.m_record.m_address = static_cast<std::uint64_t>(t_context.uc_mcontext.gregs[REG_RIP]);
    fault.m_pointers.m_record = &fault.m_record;
    fault.m_pointers.m_context = &t_context;
    fault.m_pointers.m_thrown = thrown;
    fault.m_threadId = CurrentTid();
    // SIGABRT with SI_TKILL gives the record the shape of an abort that the thread raised on
    // itself.
    fault.m_signal = SIGABRT;
    fault.m_siCode = SI_TKILL;
    Platform::Abort(description, L"Unhandled system exception", &fault);
    std::abort();
}

Win32::GetErrorModeFn BoundGetErrorMode(Win32::DllLoader& loader)
{
    // The loader is loaded only on first use, so entries bound from one loader share one load;
    // null when Kernel32.dll cannot be loaded.
    if (!loader.IsLoaded() && !loader.Load(L"Kernel32.dll", 0))
        return nullptr;
    return reinterpret_cast<Win32::GetErrorModeFn>(loader.GetEntry("GetErrorMode"));
}

Win32::SetErrorModeFn BoundSetErrorMode(Win32::DllLoader& loader)
{
    if (!loader.IsLoaded() && !loader.Load(L"Kernel32.dll", 0))
        return nullptr;
    return reinterpret_cast<Win32::SetErrorModeFn>(loader.GetEntry("SetErrorMode"));
}

// The system's SetErrorMode behind the hook.
Win32::SetErrorModeFn g_originalSetErrorMode = nullptr;

// Every later SetErrorMode keeps SEM_NOGPFAULTERRORBOX.
std::uint32_t HookedSetErrorMode(std::uint32_t mode)
{
    // Example: SetErrorMode(0) reaches the system as kSemNoGpFaultErrorBox alone, and the caller
    // gets back whatever the system returns.
    return g_originalSetErrorMode(mode | Win32::kSemNoGpFaultErrorBox);
}

void HookSetErrorMode(Win32::SetErrorModeFn setMode)
{
    const InlineHook::Status init = InlineHook::Init();
    if (init != InlineHook::Status::Ok && init != InlineHook::Status::AlreadyInitialized)
        return;
    void* trampoline = nullptr;
    if (InlineHook::Create(reinterpret_cast<void*>(setMode), reinterpret_cast<void*>(&HookedSetErrorMode), &trampoline) !=
        InlineHook::Status::Ok)
        return;
    // The trampoline is stored before the hook is enabled, so HookedSetErrorMode never runs with a
    // null original.
    g_originalSetErrorMode = reinterpret_cast<Win32::SetErrorModeFn>(trampoline);
    InlineHook::Enable(reinterpret_cast<void*>(setMode));
}

NyLogV2::Log& CrashReporterLog()
{
    static NyLogV2::Log* const log = new NyLogV2::Log(NyLogV2::LogRoot::RootLog(), "CrashReporter");
    return *log;
}

}  // namespace

namespace detail {

void ReleaseDescribeReserve()
{
    Unreserve(g_describeReserve);
}

void ReleaseMemoryReserve()
{
    // Both parts go back before the writing starts: the exit callback calls this once it holds the
    // crash lock, and OnTerminate calls it when describing runs out of memory.
    Unreserve(g_describeReserve);
    Unreserve(g_writeReserve);
}

bool IsDebuggerPresent()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
    ::close(fd);
    if (n <= 0)
        return false;
    // At most 4095 bytes are read, so the terminator always fits; failing to open, read or find
    // the field counts as not traced.
    buffer[n] = 0;
    const char* at = std::strstr(buffer, "TracerPid:");
    if (at == nullptr)
        return false;
    // Skips the 10 characters of "TracerPid:" and the blanks after them; "TracerPid:\t0" gives
    // false and "TracerPid:\t4321" gives true.
    at += 10;
    while (*at == ' ' || *at == '\t')
        ++at;
    return *at != '0';
}

void FixErrorMode()
{
    static std::once_flag done;
    std::call_once(done, [] {
        // The loader is never destroyed, so the library, and with it the original SetErrorMode
        // behind the hook, stays loaded for the life of the process.
        static Win32::DllLoader* const kernel32 = new Win32::DllLoader;
        const Win32::GetErrorModeFn getMode = BoundGetErrorMode(*kernel32);
        const Win32::SetErrorModeFn setMode = BoundSetErrorMode(*kernel32);
        // With GetErrorMode, the current mode keeps its flags and gains kSemNoGpFaultErrorBox;
        // without it, a fixed set of three flags is used.
        const std::uint32_t mode = getMode != nullptr ? getMode() | Win32::kSemNoGpFaultErrorBox
                                                      : Win32::kSemFailCriticalErrors | Win32::kSemNoGpFaultErrorBox |
                                                            Win32::kSemNoAlignmentFaultExcept;
        if (setMode != nullptr) {
            // The mode is set first, then the hook keeps the flag in every later call; without
            // SetErrorMode nothing is set or hooked.
            setMode(mode);
            HookSetErrorMode(setMode);
        }
    });
}

bool LaunchProcDump(const HookParams& params)
{
    const std::filesystem::path exe(Utils::ExeName::Instance().GetExeName());
    const std::filesystem::path tool = exe.parent_path() / "tools" / "Tarrowby.exe";
    std::string error;
    bool started = false;
    if (!std::filesystem::exists(tool)) {
        error = "Can't find procdump";
    } else {
        auto process = std::make_unique<QProcess>();
        // The tool receives "-e", this process's id and the report folder, plus "-ma" when a full
        // dump is wanted.
        QStringList args{QStringLiteral("-e"), QString::number(::getpid()), QString::fromStdWString(params.m_reportFolder)};
        if (params.m_fullDump)
            args << QStringLiteral("-ma");
        process->start(QString::fromStdString(tool.string()), args);
        // Waits up to 30000 ms for the start; a tool that has not started by then counts as a
        // failed launch.
        if (process->waitForStarted(30000)) {
            // The tool is a debugger of this process: let it trace us.
            ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(process->processId()), 0, 0, 0);
            // Releasing the QProcess keeps it from being destroyed, since destroying a running
            // QProcess kills its process.
            process.release();  // runs on beside the program until it ends
            started = true;
        } else {
            error = "Unable to launch procdump";
        }
    }
    if (started)
        CrashReporterLog().Add(NyLogV2::TagInfo, "ProcDump was installed");
    else
        CrashReporterLog().Add(NyLogV2::TagInfo, "ProcDump run was failed: {}", error);
    return started;
}

}  // namespace detail

bool InstallSegfaultFilter()
{
    ESS_ASSERT(g_pFilter == 0);
    // Under a debugger nothing is installed and g_pFilter stays null, so a later call is not a
    // second installation; both paths return true.
    if (detail::IsDebuggerPresent())
        return true;
    auto* filter = new ExceptionFilter;
    ESS_ASSERT(g_pFilter == 0);
    Reserve(g_describeReserve);
    Reserve(g_writeReserve);
    // Everything the writer needs later is made now, not inside a fault.
    MiniDump::ThreadParking::Prepare();
    RegisterDbgHelp();
    WinExcept::EnsureAltSignalStack();
    filter->m_previous = std::set_terminate(&OnTerminate);
    // Published before the fault filter is set, since OnUnhandledFault treats a null g_pFilter as
    // an assertion.
    g_pFilter = filter;
    WinExcept::SetFaultFilter(&OnUnhandledFault);
    return true;
}

std::string ErrorModeToString()
{
    Win32::DllLoader loader;
    const Win32::GetErrorModeFn getMode = BoundGetErrorMode(loader);
    if (getMode == nullptr)
        return "N/A";
    const std::uint32_t mode = getMode();
    static const std::pair<std::uint32_t, const char*> kNames[] = {
        {Win32::kSemFailCriticalErrors, "FAILCRITICALERRORS"},
        {Win32::kSemNoAlignmentFaultExcept, "SEM_NOALIGNMENTFAULTEXCEPT"},
        {Win32::kSemNoGpFaultErrorBox, "SEM_NOGPFAULTERRORBOX"},
        {Win32::kSemNoOpenFileErrorBox, "SEM_NOOPENFILEERRORBOX"},
    };
    std::string names;
    for (const auto& [flag, name] : kNames) {
        if ((mode & flag) == 0)
            continue;
        if (!names.empty())
            names += " + ";
        names += name;
    }
    char number[16];
    std::snprintf(number, sizeof(number), "0x%08x", mode);
    // With no named flag set the result is the number alone, so a mode of 0 gives "0x00000000";
    // otherwise it is "A + B (0x...)". The 16-byte buffer holds the ten characters and the
    // terminator.
    return names.empty() ? std::string(number) : names + " (" + number + ")";
}

bool WriteMiniDump(const std::wstring& path, Platform::SysExceptionInfoBase* sysException, bool fullDump)
{
    RegisterDbgHelp();
    // Null when there is no exception or it is not a WinException; the dump then has no exception
    // stream.
    const auto* fault = dynamic_cast<const detail::WinException*>(sysException);
    Win32::DllLoader kernel32;
    const Win32::SetErrorModeFn setMode = BoundSetErrorMode(kernel32);
    // Critical-error, fault and open-file boxes are off while the dump is written, and the earlier
    // mode is put back afterwards.
    const std::uint32_t before =
        setMode != nullptr ? setMode(Win32::kSemFailCriticalErrors | Win32::kSemNoGpFaultErrorBox | Win32::kSemNoOpenFileErrorBox)
                           : 0;
    bool result = false;
    {
        Win32::DllLoader dbgHelp;
        const auto write = dbgHelp.Load(L"dbghelp.dll", 0)
                               ? reinterpret_cast<MiniDumpWriteDumpFn>(dbgHelp.GetEntry("MiniDumpWriteDump"))
                               : nullptr;
        if (write != nullptr && !path.empty()) {
            const int fd = ::open(Utils::UnicodeToLocaleString(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) {
                const MiniDumpExceptionInformation exception{static_cast<std::uint32_t>(CurrentTid()), fault, 0};
                write(nullptr, static_cast<std::uint32_t>(::getpid()), fd,
                      fullDump ? MiniDump::kTypeFull : MiniDump::kTypeNormal, fault != nullptr ? &exception : nullptr,
                      nullptr, nullptr);
                ::close(fd);
                // True as soon as the file was opened and handed to the writer, whatever the
                // writer returned.
                result = true;
            }
        }
    }
    if (setMode != nullptr)
        setMode(before);
    return result;
}

}  // namespace CrashReporter
