#pragma once

#include "AppUtils/KelbryAppMode.h"

#include <filesystem>
#include <string>

namespace AppUtils {

// The per-user folders of the application, worked out and created once by the application
// set-up: the data folder (user data folder / company / application [/ data name]), the report
// folder of the running mode (logs, wave dumps, downloads) and the crash-report folders.
// Copyable; read-only after construction, so any thread may read it.
class AppPaths {
public:
    // Creates the data folder and, in Bridge and the VDI modes, the mode's report folder. Throws
    // std::runtime_error "Unable to obtain user's path" without a user data folder, and in the
    // desktop modes "Unable to create path ..." when a folder cannot be made (the VDI modes go on
    // silently). A data name ":" + folder makes that folder the data folder.
    AppPaths(const std::wstring& companyName, const std::wstring& appName, const std::wstring& appDataName,
             KelbryAppMode mode, const std::filesystem::path& relativePath);

    std::filesystem::path GetDataPath() const { return m_dataPath; }
    // Softphone: the data folder; Bridge, VdiModule, VdiModuleQuorrel: their folders below.
    // Another mode value throws std::runtime_error "Incorrect running mode.".
    std::filesystem::path GetReportPath() const;
    std::filesystem::path GetBridgePath() const;            // data / "Bridge" / relative
    std::filesystem::path GetVdiModulePath() const;         // data / "NyTvVdiModule" / relative
    std::filesystem::path GetVdiModuleQuorrelPath() const;  // data / "NyAppVdiModule" / relative
    std::filesystem::path GetCrashReportsPath() const;      // data / "CrashReports"
    std::filesystem::path GetVdiModuleCrashReportsPath() const;
    std::filesystem::path GetVdiModuleQuorrelCrashReportsPath() const;

    // "mode: ..\ncompanyName: ..\nappName: ..\nappDataName: ..\ndataPath: <report folder>\n
    // reportPath: <report folder>/CrashReports\n".
    std::wstring Describe() const;

    KelbryAppMode GetMode() const { return m_mode; }
    const std::wstring& GetCompanyName() const { return m_companyName; }
    const std::wstring& GetAppName() const { return m_appName; }
    const std::wstring& GetAppDataName() const { return m_appDataName; }
    const std::filesystem::path& GetRelativePath() const { return m_relativePath; }

private:
    std::filesystem::path m_dataPath;
    KelbryAppMode m_mode;
    std::wstring m_companyName;
    std::wstring m_appName;
    std::wstring m_appDataName;
    std::filesystem::path m_relativePath;
};

// Keeps only blanks, "0".."9", "A".."Z" and "a".."z".
std::wstring MakeSafeName(const std::wstring& name);

// Makes sure the folder exists: up to three attempts 50 ms apart. An empty path throws
// std::runtime_error "Path is empty."; with throwOnFailure the third failure throws
// "Unable to create path \"<path>\" with error <code> \"<message>\"".
void CreatePath(const std::filesystem::path& path, bool throwOnFailure);

}  // namespace AppUtils
