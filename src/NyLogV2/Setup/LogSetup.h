#pragma once

#include "NyLogV2/LogDirections.h"
#include "NyLogV2/Setup/LogConfig.h"
#include "NyLogV2/UdpOutputFactory.h"
#include "Utils/IVirtualDestroy.h"

#include <memory>
#include <string>

namespace AppUtils {

// What the log set-up hands to the start-up: the log file's path and the holder whose last copy,
// when released, removes the "udp" direction.
class LogSetupInfo : public Utils::IVirtualDestroy {
public:
    std::wstring m_logFileName;
    std::shared_ptr<Utils::IVirtualDestroy> m_udpShutdown;
};

// Turns the start-up logging into the configured one, once per process: level options from
// "LogNodes" (built-in ones when blank), directions "cout", "file" and "udp", the records kept
// since start-up replayed into them, the temporary file removed and, outside debug mode, old log
// files cleaned up. A second call logs "SetupLogFromConfig() multi-call" and returns an empty
// result. udpOutput makes the "udp" direction's device; without one there is no "udp" direction.
LogSetupInfo SetupLogFromConfig(const ILogConfig& config, const NyLogV2::UdpOutputFactory& udpOutput);

// The log folder from "LogToFile"; empty when free space is short or nothing is configured.
std::wstring GetLogPathFromConfig(const ILogConfig& config);

// The directions editor of the set-up.
// pFolder receives the log folder it used.
void BuildLogDirections(NyLogV2::LogDirections& dirs, const ILogConfig& config, LogSetupInfo& info,
                        const NyLogV2::UdpOutputFactory& udpOutput, std::wstring* pFolder = nullptr);
std::wstring AddFileDirection(NyLogV2::LogDirections& dirs, const std::wstring& folder, const ILogConfig& config);
void AddConsoleDirection(NyLogV2::LogDirections& dirs);
// text: "host:port", or "host:port;off" for a device that starts disabled.
void AddUdpDirection(NyLogV2::LogDirections& dirs, const std::string& text, const NyLogV2::UdpOutputFactory& udpOutput);

namespace detail {
// Lets a test run the set-up again in the same process.
void ResetSetupDoneForTest();
}  // namespace detail

}  // namespace AppUtils
