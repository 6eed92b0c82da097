#include "NyLogV2/Setup/LogSetup.h"

#include "NyLogV2/AppServices.h"
#include "NyLogV2/Formatters.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogCoutOutput.h"
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "NyLogV2/Setup/CleanFiles.h"
#include "Utils/DebugLogFile.h"
#include "Utils/FileSystem.h"
#include "Utils/StringUtils.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <QDir>
#include <QFileInfo>

#include <deque>
#include <vector>

namespace AppUtils {

namespace {

const char* const kBuiltInLevels =
    "R = 3; R.App = 4; R.App.SipUA.AudioDrvCtrl.ProxyDrv = 3; R.App.ResRouter = 2; R.App.SipUA.RemoteMedia = 4; "
    "R.NyWebSock = 4";

bool g_setupDone = false;

class UdpDirectionShutdown final : public Utils::IVirtualDestroy {
public:
    ~UdpDirectionShutdown() override { NyLogV2::LogRoot::Instance().ChangeDirections(&Shutdown); }

    static void Shutdown(NyLogV2::LogDirections& dirs)
    {
        auto& items = dirs.Items();
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (it->m_id == "udp") {
                items.erase(it);
                return;
            }
        }
    }
};

// Carries the start-up configuration's temporary file and kept records across the change of
// directions; its destruction, after the change, removes the file and replays the records.
class DefaultConfigMove {
public:
    explicit DefaultConfigMove(const NyLogV2::LogDirections& dirs)
    {
        for (const auto& d : dirs.Items()) {
            if (auto* file = dynamic_cast<NyLogV2::LogFileOutputBase*>(d.m_device.get())) {
                m_tempFile = file->FilePath().toStdWString();
                break;
            }
        }
        if (m_tempFile.empty()) {
            m_diagnostics.push_back(L"Unable to find temp file");
        }
        bool collectorFound = false;
        for (const auto& d : dirs.Items()) {
            if (auto* collector = dynamic_cast<NyLogV2::FormatterCollector*>(d.m_formatter.get())) {
                m_records = collector->TakeRecords();
                collectorFound = true;
                break;
            }
        }
        if (!collectorFound) {
            m_diagnostics.push_back(L"Unable to find memory record store");
        }
    }

    ~DefaultConfigMove()
    {
        NyLogV2::LogRoot& root = NyLogV2::LogRoot::Instance();
        NyLogV2::Log& log = NyLogV2::LogRoot::RootLog();
        std::wstring error;
        if (!m_tempFile.empty() && !Utils::RemoveFile(m_tempFile, &error)) {
            m_diagnostics.push_back(fmt::format(L"Unable to remove file '{}'", m_tempFile));
        }
        const std::size_t n = m_records.size();
        if (n > 0) {
            log.Add(NyLogV2::TagLogInfo, "--- going to copy {} records from default log config ---", n);
        }
        for (NyLogV2::LogRecord& record : m_records) {
            record.m_path = "_" + record.m_path;
            root.PutRecord(record);
        }
        if (n > 0) {
            log.Add(NyLogV2::TagLogInfo, "--- {} records are copied from default log config ---", n);
        }
        if (!m_diagnostics.empty()) {
            std::wstring text = L"DefaultConfigMove diagnostic:\n";
            for (std::size_t i = 0; i < m_diagnostics.size(); ++i) {
                text += (i == 0 ? L"" : L"\n") + m_diagnostics[i];
            }
            log.Add(NyLogV2::TagLogError, text.c_str());
        }
    }

    DefaultConfigMove(const DefaultConfigMove&) = delete;
    DefaultConfigMove& operator=(const DefaultConfigMove&) = delete;

private:
    std::wstring m_tempFile;
    std::deque<NyLogV2::LogRecord> m_records;
    std::vector<std::wstring> m_diagnostics;
};

std::unique_ptr<DefaultConfigMove> g_move;

// A log file gets, at least, room for the start's records.
constexpr std::uint64_t kStartLogBytes = 64 * 1024;

// "MaxLogsSizeMb" bounds all log files of the folder together, the current one included, also
// while other processes write beside it: from now on (after the clean-up; in debug mode none runs)
// the current file takes what the others leave of it, as it finds them while it grows.
void ShareTheLimitWithTheFolder(NyLogV2::LogFileOutputBase& file, const ILogConfig& config, const std::wstring& path)
{
    if (config.GetLogLimits().m_maxLogsSizeMb == 0) {
        return;
    }
    // The root writes to the file under its lock.
    const NyLogV2::RootLock lock(NyLogV2::LogRoot::Instance().Mutex());
    file.ShareLimitWithFolder([path] { return OtherLogFilesBytes(path); }, kStartLogBytes);
}

}  // namespace

std::wstring GetLogPathFromConfig(const ILogConfig& config)
{
    const QString logToFile = QString::fromStdWString(config.LogToFile());
    if (QDir::isAbsolutePath(logToFile)) {
        return logToFile.toStdWString();
    }
    const QString folder = QDir(QString::fromStdWString(config.GetReportPath())).filePath(logToFile);
    const std::uint32_t minFreeMb = config.GetLogLimits().m_minDiskSpaceToLogMb;
    if (!NyLogV2::AppServices::IsDebugMode() && minFreeMb > 0) {
        const std::optional<std::uint64_t> space = Utils::GetAvailableSpace(folder.toStdWString());
        if (space && *space <= std::uint64_t(minFreeMb) * 1048576u) {
            return {};
        }
    }
    return folder.toStdWString();
}

std::wstring AddFileDirection(NyLogV2::LogDirections& dirs, const std::wstring& folder, const ILogConfig& config)
{
    const bool debugMode = NyLogV2::AppServices::IsDebugMode();
    const NyLogV2::LogFileOutputResult res =
        debugMode ? NyLogV2::CreateLogFileOutput(folder) : NyLogV2::CreateLogEncFileOutput(folder);
    if (debugMode && config.LogFileOpen()) {
        NyLogV2::AppServices::ShellExecute(res.m_path);
    }
    // The limits of the start hold while the file is written; as at the start, free space counts
    // only outside debug mode.
    if (auto* file = dynamic_cast<NyLogV2::LogFileOutputBase*>(res.m_device.get())) {
        const LogLimits limits = config.GetLogLimits();
        NyLogV2::LogFileLimits fileLimits;
        fileLimits.m_maxFileBytes = std::uint64_t(limits.m_maxLogsSizeMb) * 1048576u;
        if (!debugMode) {
            fileLimits.m_minFreeBytes = std::uint64_t(limits.m_minDiskSpaceToLogMb) * 1048576u;
        }
        file->SetLimits(fileLimits);
    }
    dirs.Add({"file", NyLogV2::CreateCsvFormatter(), res.m_device});
    NyLogV2::AppServices::AddCrashAttachment(res.m_path, L"log");
    return res.m_path;
}

void AddConsoleDirection(NyLogV2::LogDirections& dirs)
{
    dirs.Add({"cout", NyLogV2::CreateQuickFormatter(), std::make_shared<NyLogV2::LogCoutOutput>()});
}

void AddUdpDirection(NyLogV2::LogDirections& dirs, const std::string& text, const NyLogV2::UdpOutputFactory& udpOutput)
{
    std::string destination = text;
    bool off = false;
    const std::size_t semicolon = text.find(';');
    if (semicolon != std::string::npos) {
        destination = text.substr(0, semicolon);
        off = text.substr(semicolon + 1) == "off";
    }
    dirs.Add({"udp", NyLogV2::CreateQuickFormatter(), udpOutput(destination, /*enabled=*/!off)});
}

void BuildLogDirections(NyLogV2::LogDirections& dirs, const ILogConfig& config, LogSetupInfo& info,
                        const NyLogV2::UdpOutputFactory& udpOutput, std::wstring* pFolder)
{
    g_move.reset();
    g_move = std::make_unique<DefaultConfigMove>(dirs);
    dirs.Items().clear();
    if (config.LogToCout()) {
        AddConsoleDirection(dirs);
    }
    const std::wstring folder = GetLogPathFromConfig(config);
    if (pFolder != nullptr) {
        *pFolder = folder;
    }
    if (!folder.empty()) {
        try {
            info.m_logFileName = AddFileDirection(dirs, folder, config);
        } catch (const std::exception& e) {
            Utils::WriteDebugLogA(std::string("Can't start logging to file; ") + e.what(), true);
            info.m_logFileName.clear();
        }
    }
    const std::string udp = config.LogToUdp();
    if (!udp.empty() && udpOutput) {
        AddUdpDirection(dirs, udp, udpOutput);
        info.m_udpShutdown = std::make_shared<UdpDirectionShutdown>();
    }
}

LogSetupInfo SetupLogFromConfig(const ILogConfig& config, const NyLogV2::UdpOutputFactory& udpOutput)
{
    NyLogV2::LogRoot& root = NyLogV2::LogRoot::Instance();
    NyLogV2::Log& log = NyLogV2::LogRoot::RootLog();
    if (g_setupDone) {
        log.Add(NyLogV2::TagWarning, "SetupLogFromConfig() multi-call");
        return {};
    }
    std::string levels = Utils::Trim(config.LogNodes());
    if (levels.empty()) {
        levels = kBuiltInLevels;
    }
    root.SetLevelOptions(levels);

    LogSetupInfo info;
    std::wstring folder;
    std::shared_ptr<NyLogV2::LogFileOutputBase> file;
    root.ChangeDirections([&](NyLogV2::LogDirections& dirs) {
        BuildLogDirections(dirs, config, info, udpOutput, &folder);
        for (const auto& d : dirs.Items()) {
            if (d.m_id == "file") {
                file = std::dynamic_pointer_cast<NyLogV2::LogFileOutputBase>(d.m_device);
            }
        }
    });
    g_move.reset();

    const bool debugMode = NyLogV2::AppServices::IsDebugMode();
    if (!debugMode && !info.m_logFileName.empty()) {
        CleanLogFiles(config, info.m_logFileName);
    }
    if (file) {
        ShareTheLimitWithTheFolder(*file, config, info.m_logFileName);
    }
    if (!debugMode) {
        CleanFilesByJson(config);
    }
    const LogLimits limits = config.GetLogLimits();
    log.Add(NyLogV2::TagInfo, "Direction setup for config.ini is completed");
    log.Add(NyLogV2::TagInfo, L"GetLogPathFromConfig: {}\nres.m_logFileName: {}", folder, info.m_logFileName);
    log.Add(NyLogV2::TagInfo, "MaxLogsFiles = {}\nMaxLogsSizeMb = {}\nMinDiskSpaceToLogMb = {}", limits.m_maxLogsFiles,
            limits.m_maxLogsSizeMb, limits.m_minDiskSpaceToLogMb);
    g_setupDone = true;
    return info;
}

namespace detail {

void ResetSetupDoneForTest()
{
    g_setupDone = false;
}

}  // namespace detail

}  // namespace AppUtils
