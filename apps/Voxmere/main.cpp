// The media engine program: the start-up of the application framework, then one app item.
#include <csignal>

#include "AppUtils/AppStart.h"
#include "CrashReporter/AppSetupBinding.h"
#include "Platform/WinImpl/ProcessSettings.h"
#include "Platform/WinImpl/StackTraceWalker.h"
#include "Platform/WinImpl/Win32/WinModules.h"
#include "Utils/DelayInit.h"
#include "Utils/DebugLogFile.h"
#include "Utils/Guarded/AppEntry.h"

namespace {

// The process-wide settings made before the entry; the timer resolution goes back at exit.
// SIGPIPE is ignored whoever started the engine (a detached start passes its caller's setting on):
// a write to a standard output whose reader has gone fails instead of ending the engine.
[[maybe_unused]] const bool g_brokenPipeIgnored = (std::signal(SIGPIPE, SIG_IGN), true);
[[maybe_unused]] const bool g_stackTraces = (Platform::InstallStackTraceWalker(), true);
[[maybe_unused]] const unsigned g_abortFlagsBefore =
    Platform::AbortBehaviour::Set(0, Platform::AbortBehaviour::WriteAbortMsg | Platform::AbortBehaviour::CallReportFault);
const Platform::TimerResolutionGuard g_timerResolution(1);
// The system libraries bound by name, first of the start-up's delayed initialisers.
[[maybe_unused]] const bool g_systemDlls =
    (Utils::DelayInitHost::Instance().Register(&Win32::RegisterSystemDlls, 0), true);

} // namespace

int main(int argc, char** argv)
{
    // The set-up installs this crash handler, and logging offers it its log file.
    CrashReporter::BindToAppSetup();
    std::unique_ptr<Utils::IVirtualDestroy> start = AppUtils::AppStartWithAsyncDest(argc, argv);
    const bool debugMode = AppUtils::IsDebugMode();
    const int result = Utils::AppEntry::Run("app", debugMode);
    Utils::WriteDebugLogA("main() completed", true);
    start.reset();
    return result;
}
