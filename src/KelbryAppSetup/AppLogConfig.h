#pragma once

#include "NyLogV2/Setup/LogSetup.h"

namespace KelbryAppSetup {

// What the log set-up reads, answered by the configuration and the application set-up (both
// must exist).
class AppLogConfig final : public AppUtils::ILogConfig {
public:
    std::string LogNodes() const override;
    bool LogToCout() const override;
    std::wstring LogToFile() const override;
    bool LogFileOpen() const override;
    std::string LogToUdp() const override;
    std::optional<std::string> GetRaw(const std::string& key) const override;
    std::wstring GetReportPath() const override;
    AppUtils::LogLimits GetLogLimits() const override;
};

// Sets logging up from the configuration and the report folder of the set-up; udpOutput makes the
// "udp" direction's device (the program passes NyLogV2::CreateLogUdpOutput).
AppUtils::LogSetupInfo SetupLogFromAppConfig(const NyLogV2::UdpOutputFactory& udpOutput);

}  // namespace KelbryAppSetup
