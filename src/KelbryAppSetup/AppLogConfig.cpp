#include "KelbryAppSetup/AppLogConfig.h"

#include "AppUtils/AppConfig.h"
#include "KelbryAppSetup/AppSetup.h"

#include <algorithm>

namespace KelbryAppSetup {

namespace {

// A negative limit (a misconfigured option) counts as none rather than as a huge number.
std::uint32_t Unsigned(std::int32_t value)
{
    return static_cast<std::uint32_t>(std::max(value, 0));
}

}  // namespace

std::string AppLogConfig::LogNodes() const
{
    return AppUtils::AppConfigInstance().m_logNodes.Value();
}

bool AppLogConfig::LogToCout() const
{
    return AppUtils::AppConfigInstance().m_logToCout.Value();
}

std::wstring AppLogConfig::LogToFile() const
{
    return AppUtils::AppConfigInstance().m_logToFile.Value();
}

bool AppLogConfig::LogFileOpen() const
{
    return AppUtils::AppConfigInstance().m_logFileOpen.Value();
}

std::string AppLogConfig::LogToUdp() const
{
    return AppUtils::AppConfigInstance().m_logToUdp.Value();
}

std::optional<std::string> AppLogConfig::GetRaw(const std::string& key) const
{
    return AppUtils::AppConfigInstance().GetRaw(key);
}

std::wstring AppLogConfig::GetReportPath() const
{
    return AppSetupInstance().Paths().GetReportPath().wstring();
}

AppUtils::LogLimits AppLogConfig::GetLogLimits() const
{
    const LogLimits limits = AppSetupInstance().GetLogLimits();
    return {Unsigned(limits.m_maxLogsFiles), Unsigned(limits.m_maxLogsSizeMb), Unsigned(limits.m_minDiskSpaceToLogMb)};
}

AppUtils::LogSetupInfo SetupLogFromAppConfig(const NyLogV2::UdpOutputFactory& udpOutput)
{
    return AppUtils::SetupLogFromConfig(AppLogConfig(), udpOutput);
}

}  // namespace KelbryAppSetup
