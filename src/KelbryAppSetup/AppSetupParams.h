#pragma once

#include "AppUtils/KelbryAppMode.h"
#include "KelbryAppSetup/VdiMode.h"

#include <filesystem>
#include <optional>
#include <string>

namespace KelbryAppSetup {

// How this run was started; a plain copyable record.
struct AppSetupParams {
    // The VDI form, the one the programs use: mode must be a VDI mode (failed assertion "IsVdi()").
    AppSetupParams(const std::wstring& configFileName, const std::wstring& companyName, const std::wstring& appName,
                   AppUtils::KelbryAppMode mode, VdiMode vdiMode, const std::filesystem::path& programDir);

    // The desktop forms.
    static AppSetupParams Softphone(const std::wstring& configFileName, const std::wstring& companyName,
                                    const std::wstring& appName, const std::filesystem::path& programDir);
    static AppSetupParams Bridge(const std::wstring& configFileName, const std::wstring& companyName,
                                 const std::wstring& appName, BridgeType bridgeType,
                                 const std::filesystem::path& programDir);

    bool IsVdi() const { return AppUtils::IsVdiMode(m_appMode); }
    bool IsDesktop() const { return !IsVdi(); }
    VdiMode GetVdiMode() const;
    BridgeType GetBridgeType() const;

    // Softphone without a bridge type or VDI mode, Bridge with a bridge type, a VDI mode with a
    // VDI mode; anything else is a failed assertion.
    void AssertInvalidState() const;

    std::wstring m_configFileName;
    std::wstring m_appDataName;  // empty: the application name
    std::wstring m_companyName;
    std::wstring m_appName;
    std::filesystem::path m_programDir;
    AppUtils::KelbryAppMode m_appMode;
    std::optional<BridgeType> m_bridgeType;
    std::optional<VdiMode> m_vdiMode;

private:
    AppSetupParams() = default;
};

}  // namespace KelbryAppSetup
