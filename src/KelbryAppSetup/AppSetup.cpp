#include "KelbryAppSetup/AppSetup.h"

#include "AppUtils/AppConfig.h"
#include "AppUtils/ResourcesRouter.h"
#include "ESS/Assert.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Utils/DebugLogFile.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace KelbryAppSetup {

using AppUtils::KelbryAppMode;

namespace {

AppSetup* g_pAppSetup = nullptr;

// The OS type whose log limits are tighter.
constexpr std::int32_t kSmallLogsOsType = 4;

QString Normalised(const std::wstring& path)
{
    QString text = QString::fromStdWString(path);
    AppUtils::ResourcesRouter::NormalizePath(text);
    return text;
}

}  // namespace

std::vector<QString> MakeResourceRoots(const std::string& resourcesPaths, const std::filesystem::path& programDir)
{
    std::vector<QString> roots;
    std::vector<std::string> pieces;
    Utils::Split(pieces, resourcesPaths, ";", /*keepEmpty=*/false);
    for (const std::string& piece : pieces) {
        // Through the locale codec: bytes that are no valid text become U+FFFD instead of throwing.
        const std::wstring trimmed = Utils::LocaleStringToUnicode(Utils::Trim(piece));
        const QString root = Normalised(trimmed);
        if (QDir::isAbsolutePath(root))
            roots.push_back(root);
        else
            roots.push_back(Normalised(trimmed.empty() ? programDir.wstring() : (programDir / trimmed).wstring()));
    }
    return roots;
}

AppSetup::AppSetup(const AppSetupParams& params) : m_params(params)
{
    InitResources();
    if (m_params.IsDesktop())
        LoadBrand();
    InitPaths();
}

void AppSetup::InitResources()
{
    const std::string& paths = AppUtils::AppConfigInstance().m_resourcesPaths.Value();
    AppUtils::ResourcesRouter::Initialize(MakeResourceRoots(paths, m_params.m_programDir));
}

void AppSetup::LoadBrand()
{
    const QString path = AppUtils::ResourcesRouter::Instance().GetPath(L"brand.ini", AppUtils::ResourcesRouter::All);
    const bool exists = !path.isEmpty() && QFileInfo::exists(path);
    ESS_ASSERT_TEXT(exists, "path.Exists() && \"Brand config file does not exist\"");
    m_brandConfig = std::make_unique<Brand::BrandConfig>(path.toStdWString());
}

void AppSetup::InitPaths()
{
    const bool desktop = m_params.IsDesktop();
    const std::wstring company =
        desktop ? m_brandConfig->GetSubstFunction()(L"<CompanyName>") : m_params.m_companyName;
    const std::wstring app = desktop ? m_brandConfig->GetCommon().m_appDataPath : m_params.m_appName;
    const std::wstring data = !m_params.m_appDataName.empty() ? m_params.m_appDataName : app;

    std::wstring relative;
    switch (m_params.m_appMode) {
    case KelbryAppMode::Bridge:
        if (m_params.GetBridgeType().Get() != BridgeType::None)
            relative = BridgePaths::GetBridgeRelativePathByType(m_params.GetBridgeType());
        break;
    case KelbryAppMode::VdiModule:
    case KelbryAppMode::VdiModuleQuorrel:
        if (m_params.GetVdiMode().Get() != VdiMode::NonActive)
            relative = VdiPaths::GetVdiRelativePathByType(m_params.GetVdiMode());
        break;
    case KelbryAppMode::Softphone:
        break;
    }
    m_paths = std::make_unique<AppUtils::AppPaths>(company, app, data, m_params.m_appMode, relative);
    Utils::WriteDebugLog(m_paths->Describe(), false);
}

const Brand::BrandConfig& AppSetup::BrandConfig() const
{
    ESS_ASSERT(m_brandConfig);
    return *m_brandConfig;
}

const AppUtils::AppPaths& AppSetup::Paths() const
{
    ESS_ASSERT(m_paths);
    return *m_paths;
}

LogLimits AppSetup::GetLogLimits() const
{
    static std::once_flag once;
    static LogLimits limits;
    std::call_once(once, [] {
        if (Platform::GetOsVersion().m_osType == kSmallLogsOsType)
            limits = LogLimits{20, 60, 512};
        const AppUtils::AppConfig& config = AppUtils::AppConfigInstance();
        if (config.m_maxLogsFiles.Value() > 0)
            limits.m_maxLogsFiles = config.m_maxLogsFiles.Value();
        if (config.m_maxLogsSizeMb.Value() > 0)
            limits.m_maxLogsSizeMb = config.m_maxLogsSizeMb.Value();
        if (config.m_minDiskSpaceToLogMb.Value() > 0)
            limits.m_minDiskSpaceToLogMb = config.m_minDiskSpaceToLogMb.Value();
    });
    return limits;
}

AppSetup& AppSetupInstanceSet(const AppSetupParams& params)
{
    ESS_ASSERT(!g_pAppSetup);
    ESS_ASSERT(!AppUtils::AppConfigInstanceInitialized());
    AppUtils::AppConfigParams config;
    config.m_configFileName = params.m_configFileName;
    config.m_programDir = params.m_programDir.wstring();
    config.m_mustExist = params.m_appMode == KelbryAppMode::Softphone;
    AppUtils::AppConfigInstanceSet(config);
    g_pAppSetup = new AppSetup(params);
    return *g_pAppSetup;
}

const AppSetup& AppSetupInstance()
{
    ESS_ASSERT(g_pAppSetup);
    return *g_pAppSetup;
}

namespace VdiPaths {

std::wstring GetVdiRelativePathByType(VdiMode t)
{
    ESS_ASSERT(t != VdiMode::NonActive);
    return t.ToWString();
}

}  // namespace VdiPaths

namespace BridgePaths {

std::wstring GetBridgeRelativePathByType(BridgeType t)
{
    ESS_ASSERT(t != BridgeType::None);
    return t.ToWString();
}

}  // namespace BridgePaths

}  // namespace KelbryAppSetup
