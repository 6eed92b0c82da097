/*
 * Derives the folder for per-call wave dumps from the report folder, checking only whether the
 * subfolder already exists.
 */
#include "PjsAudioDev/DebugCallsPath.h"

#include "AppUtils/AppPaths.h"
#include "Utils/FileSystem.h"

namespace PjsAudioDev {

std::wstring DebugCallsPath(const AppUtils::AppPaths& paths)
{
    const std::filesystem::path report = paths.GetReportPath();
    if (report.empty())
        return {};
    const std::filesystem::path folder = report / "DebugCalls";
    return Utils::FileExists(folder) ? folder.wstring() : std::wstring(L"./");
}

}  // namespace PjsAudioDev
