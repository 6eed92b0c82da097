#pragma once

#include "NyLogV2/Setup/LogConfig.h"

#include <QRegExp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace AppUtils {

// One clean-up rule: keep the newest files of a folder (subfolders included) up to a count and a
// total size; 0 means no limit. Patterns are searched in file names, case-insensitive.
struct CleanFilesParams {
    std::wstring DirPath;
    std::uint32_t RemainFilesCnt = 0;
    std::uint32_t MaxFilesSizeMb = 0;
    QRegExp RxFileMask{QString(), Qt::CaseInsensitive, QRegExp::RegExp};
    QRegExp RxFileSkip{QString(), Qt::CaseInsensitive, QRegExp::RegExp};

    std::string Describe() const;
};

// Newest first; equal times keep the order in which they were found.
using CleanFileList = std::multimap<std::int64_t, std::wstring, std::greater<std::int64_t>>;

// Cleans the folder of the current log file by the configured log limits, never touching it.
void CleanLogFiles(const ILogConfig& config, const std::wstring& logFilePath);
// The bytes of the files that CleanLogFiles counts against the limits (its folder's log files,
// subfolders included), the current log file left out.
std::uint64_t OtherLogFilesBytes(const std::wstring& logFilePath);
// Runs the rule of the raw key "CleanFilesJson", if any. JSON reader errors pass to the caller.
void CleanFilesByJson(const ILogConfig& config);
// {"path", "max_cnt", "max_size_mb", "regexp_mask", "regexp_skip"}; nothing for empty or
// non-JSON text and for a rule without "path". Throws Utils::JsonNode::Error for a root that is
// neither object nor array and for a count that is not an integer.
std::optional<CleanFilesParams> ParseCleanFilesJson(const std::wstring& json);
// The number of removed files, or -1 for an invalid rule or a missing folder.
int CleanFiles(const CleanFilesParams& rule);
CleanFileList CollectFiles(const std::wstring& folder, const std::function<bool(const QString& name)>& filter);
// A file that a log device (of any process) still writes is never removed: it counts as a file that
// cannot be removed, as does every file on which the clean-up's lock is refused.
int RemoveFiles(const CleanFileList& files, std::uint32_t count, std::uint64_t sizeBytes);

namespace detail {

// The clean-up's lock on a file fails with this errno; 0: it is tried for real.
void SetLockErrorForTest(int error);

}  // namespace detail

}  // namespace AppUtils
