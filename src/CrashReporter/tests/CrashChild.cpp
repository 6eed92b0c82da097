// A process that installs the crash handler and then crashes as told, for the handler's tests:
//   CrashReporterChild <folder> <Off|Internal|Procdump> <full 0|1> <kind> [main|thread|raw]
// Kinds: AV, Assert, std, StackOverflow, IntDivide, RaiseSegv, OutOfMem, None (a normal end).
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CrashReporter/CrHook.h"
#include "ESS/Assert.h"
#include "Platform/WinImpl/StackTraceWalker.h"
#include "Platform/WinImpl/Thread.h"
#include "Utils/ExeName.h"
#include "Utils/WidenString.h"

namespace {

volatile std::uintptr_t g_zero = 0;
volatile int g_divisor = 0;

// Faults made at run time through volatile values, so no optimiser can see or drop them; the
// sanitizers' own null and division checks are left out of these on purpose.
__attribute__((noinline, no_sanitize("undefined"))) void WriteToZero()
{
    *reinterpret_cast<volatile std::int32_t*>(g_zero) = 1;
}

__attribute__((noinline, no_sanitize("undefined"))) int DivideByZero()
{
    return 7 / g_divisor;
}

volatile bool g_deeper = true;

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return (g_deeper ? Recurse(depth + 1) : 0) + frame[0];
}

// Takes memory until an allocation fails; the blocks stay taken while the handler runs.
void TakeAllMemory()
{
    static std::vector<char*>* const blocks = new std::vector<char*>;
    blocks->reserve(1 << 16);
    for (;;) {
        char* block = new char[1048576];
        std::memset(block, 1, 1048576);
        blocks->push_back(block);
    }
}

void Crash(const std::string& kind)
{
    if (kind == "AV")
        WriteToZero();
    else if (kind == "Assert")
        ESS_ASSERT(kind.empty() && "Winter is coming...");
    else if (kind == "std")
        throw std::runtime_error("escaped");
    else if (kind == "StackOverflow")
        Recurse(0);
    else if (kind == "IntDivide")
        g_divisor = DivideByZero();
    else if (kind == "RaiseSegv")
        std::raise(SIGSEGV);
    else if (kind == "OutOfMem")
        TakeAllMemory();
}

class CrashThread : public Platform::Thread {
public:
    explicit CrashThread(std::string kind) : Platform::Thread("CrashThread"), m_kind(std::move(kind))
    {
        Start(QThread::InheritPriority);
    }
    ~CrashThread() override { WaitFinished(); }

private:
    void Run() override { Crash(m_kind); }
    const std::string m_kind;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return 2;
    Utils::ExeName::Init(argc, argv, "{", "}");
    Platform::InstallStackTraceWalker();
    CrashReporter::HookParams params;
    params.m_reportFolder = Utils::WidenString(argv[1]);
    params.m_mode.FromString(argv[2], /*throwOnError=*/true);
    params.m_fullDump = std::strcmp(argv[3], "1") == 0;
    CrashReporter::InstallHook(params);
    CrashReporter::AddAttachment(L"/var/log/child.log", "log");
    const std::string kind = argv[4];
    const std::string where = argc > 5 ? argv[5] : "main";
    if (where == "thread") {
        CrashThread thread(kind);
    } else if (where == "raw") {
        std::thread raw([&kind] { Crash(kind); });
        raw.join();
    } else {
        Crash(kind);
    }
    return 3;
}
