#include "KelbryAppSetup/AppSetupParams.h"

#include "ESS/Assert.h"

namespace KelbryAppSetup {

using AppUtils::KelbryAppMode;

AppSetupParams::AppSetupParams(const std::wstring& configFileName, const std::wstring& companyName,
                               const std::wstring& appName, KelbryAppMode mode, VdiMode vdiMode,
                               const std::filesystem::path& programDir)
    : m_configFileName(configFileName), m_companyName(companyName), m_appName(appName), m_programDir(programDir),
      m_appMode(mode), m_vdiMode(vdiMode)
{
    ESS_ASSERT(IsVdi());
    AssertInvalidState();
}

AppSetupParams AppSetupParams::Softphone(const std::wstring& configFileName, const std::wstring& companyName,
                                         const std::wstring& appName, const std::filesystem::path& programDir)
{
    AppSetupParams params;
    params.m_configFileName = configFileName;
    params.m_companyName = companyName;
    params.m_appName = appName;
    params.m_programDir = programDir;
    params.m_appMode = KelbryAppMode::Softphone;
    params.AssertInvalidState();
    return params;
}

AppSetupParams AppSetupParams::Bridge(const std::wstring& configFileName, const std::wstring& companyName,
                                      const std::wstring& appName, BridgeType bridgeType,
                                      const std::filesystem::path& programDir)
{
    AppSetupParams params = Softphone(configFileName, companyName, appName, programDir);
    params.m_appMode = KelbryAppMode::Bridge;
    params.m_bridgeType = bridgeType;
    params.AssertInvalidState();
    return params;
}

VdiMode AppSetupParams::GetVdiMode() const
{
    ESS_ASSERT(IsVdi());
    ESS_ASSERT(m_vdiMode);
    return *m_vdiMode;
}

BridgeType AppSetupParams::GetBridgeType() const
{
    ESS_ASSERT(m_appMode == KelbryAppMode::Bridge);
    ESS_ASSERT(m_bridgeType);
    return *m_bridgeType;
}

void AppSetupParams::AssertInvalidState() const
{
    // clang-format off
    ESS_ASSERT(( m_appMode == KelbryAppMode::Softphone && !m_bridgeType && !m_vdiMode ) || ( m_appMode == KelbryAppMode::Bridge && m_bridgeType && !m_vdiMode ) || ( IsVdi() && m_vdiMode && !m_bridgeType ));
    // clang-format on
}

}  // namespace KelbryAppSetup
