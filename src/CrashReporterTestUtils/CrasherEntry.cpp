#include "CrashReporterTestUtils/CrasherEntry.h"

#include <filesystem>

#include "AppUtils/AppBuildInfo.h"
#include "CrashReporter/CrHook.h"
#include "CrashReporterTestUtils/Crasher.h"
#include "Platform/WinImpl/WritableDataDir.h"

namespace CrashReporterTestUtils {

int CrasherEntry(const Utils::ArgStringList& params, std::ostream& out)
{
    CrashReporter::HookParams hook;
    const std::filesystem::path reports = std::filesystem::path(Platform::GetWritableDataDir()) / "CrashReports";
    hook.m_reportFolder = AppUtils::AppendVersionFolder(reports, AppUtils::AppBuildInfo().GetVersion()).wstring();
    CrashReporter::InstallHook(hook);

    Crasher crasher;
    crasher.AddMsgThread();
    if (params.size() != 1 && params.size() != 2) {
        out << "Extra args: crash_type [thread_name]" << std::endl << std::endl << crasher.Help() << std::endl;
        return -1;
    }
    CrashType type;
    type.FromString(params[0], /*throwOnError=*/true);
    crasher.Crash(params.size() == 2 ? params[1] : std::string(), type);
    return 0;
}

}  // namespace CrashReporterTestUtils
