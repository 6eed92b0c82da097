#pragma once

#include "AppUtils/AppPaths.h"
#include "Brand/BrandConfig.h"
#include "KelbryAppSetup/AppSetupParams.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <QString>
#include <string>

namespace KelbryAppSetup {

// The log limits: kept log files, their total size in MB, the free disk space in MB below which
// logging stops (0: none).
struct LogLimits {
    std::int32_t m_maxLogsFiles = 20;
    std::int32_t m_maxLogsSizeMb = 750;
    std::int32_t m_minDiskSpaceToLogMb = 0;
};

// The process-wide record of how this run was started. Its constructor, in order: the resource
// roots from the option "ResourcesPaths", in the desktop modes the brand configuration from
// "brand.ini", then the per-user folders (AppPaths). Needs the configuration made before. Made
// once on the starting thread, read-only afterwards.
class AppSetup {
public:
    explicit AppSetup(const AppSetupParams& params);
    AppSetup(const AppSetup&) = delete;
    AppSetup& operator=(const AppSetup&) = delete;

    const AppSetupParams& Params() const { return m_params; }
    // A failed assertion "m_brandConfig" when no brand configuration was loaded (VDI modes).
    const Brand::BrandConfig& BrandConfig() const;
    bool HasBrandConfig() const { return m_brandConfig != nullptr; }
    const AppUtils::AppPaths& Paths() const;
    // {20, 750, 0} ({20, 60, 512} on OS type 4), each replaced by its option "MaxLogsFiles",
    // "MaxLogsSizeMb", "MinDiskSpaceToLogMb" when that is above 0. Computed once; any thread.
    LogLimits GetLogLimits() const;

private:
    void InitResources();
    void LoadBrand();
    void InitPaths();

    AppSetupParams m_params;
    std::unique_ptr<Brand::BrandConfig> m_brandConfig;
    std::unique_ptr<AppUtils::AppPaths> m_paths;
};

// Makes the configuration (from the params' file; it must exist only in mode Softphone) and then
// the set-up. Failed assertions "!g_pAppSetup" and "!AppUtils::AppConfigInstanceInitialized()"
// on a second call; the configuration's errors leave as exceptions.
AppSetup& AppSetupInstanceSet(const AppSetupParams& params);
// A failed assertion "g_pAppSetup" before AppSetupInstanceSet.
const AppSetup& AppSetupInstance();

// The relative folder of a VDI mode (its name); NonActive is a failed assertion.
namespace VdiPaths {
std::wstring GetVdiRelativePathByType(VdiMode t);
}
// The relative folder of a bridge type (its name); None is a failed assertion.
namespace BridgePaths {
std::wstring GetBridgeRelativePathByType(BridgeType t);
}

// The resource roots made of a "ResourcesPaths" text: pieces between ";" trimmed, "qrc:///" and
// "file://" normalised, relative ones joined to the program folder.
std::vector<QString> MakeResourceRoots(const std::string& resourcesPaths, const std::filesystem::path& programDir);

}  // namespace KelbryAppSetup
