#pragma once

#include "Utils/IBasicInterface.h"

#include <cstdint>
#include <optional>
#include <string>

namespace AppUtils {

// The application's log limits: kept log files, their total size and the free disk space below
// which no log file is written.
struct LogLimits {
    std::uint32_t m_maxLogsFiles = 20;
    std::uint32_t m_maxLogsSizeMb = 750;
    std::uint32_t m_minDiskSpaceToLogMb = 0;
};

// What the log set-up and clean-up read of the application framework: the "config.ini" options,
// the raw keys, the report folder and the log limits of the application set-up. The framework
// implements it over its configuration and paths; LogConfigValues holds plain values.
class ILogConfig : public Utils::IBasicInterface {
public:
    virtual std::string LogNodes() const = 0;
    virtual bool LogToCout() const = 0;
    virtual std::wstring LogToFile() const = 0;
    virtual bool LogFileOpen() const = 0;
    virtual std::string LogToUdp() const = 0;
    // The raw value of a "config.ini" key; nothing when the key is missing.
    virtual std::optional<std::string> GetRaw(const std::string& key) const = 0;
    // The report folder of the running mode.
    virtual std::wstring GetReportPath() const = 0;
    virtual LogLimits GetLogLimits() const = 0;
};

struct LogConfigValues final : ILogConfig {
    std::string LogNodes() const override { return m_logNodes; }
    bool LogToCout() const override { return m_logToCout; }
    std::wstring LogToFile() const override { return m_logToFile; }
    bool LogFileOpen() const override { return m_logFileOpen; }
    std::string LogToUdp() const override { return m_logToUdp; }
    std::optional<std::string> GetRaw(const std::string& key) const override
    {
        return key == "CleanFilesJson" ? m_cleanFilesJson : std::nullopt;
    }
    std::wstring GetReportPath() const override { return m_reportPath; }
    LogLimits GetLogLimits() const override { return m_limits; }

    std::string m_logNodes;
    bool m_logToCout = false;
    std::wstring m_logToFile;
    bool m_logFileOpen = false;
    std::string m_logToUdp;
    std::optional<std::string> m_cleanFilesJson;
    std::wstring m_reportPath;
    LogLimits m_limits;
};

}  // namespace AppUtils
