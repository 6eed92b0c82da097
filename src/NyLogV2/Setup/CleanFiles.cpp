/*
 * Removes files from a folder tree so that their number and total size stay within limits.
 * CleanFiles checks a rule, CollectFiles walks the folder and its sub-folders into a list keyed by
 * modification time, and RemoveFiles goes through that list removing what the limits do not allow.
 * CleanLogFiles builds the rule from the log configuration, and CleanFilesByJson builds it from a
 * JSON text. Each removal first tries an exclusive lock without waiting, so a file whose writer
 * holds a shared lock is kept. OtherLogFilesBytes sums the other log files for a device that
 * shares its size limit.
 */
#include "NyLogV2/Setup/CleanFiles.h"

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Utils/JsonNode.h"
#include "Utils/TextEncodings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace AppUtils {

namespace {

// The clean-up's own records.
class CleanFilesTag final : public NyLogV2::UserTag {};

const CleanFilesTag& ProgressTag()
{
    // Allocated once and never deleted, so the reference stays valid however late a record uses
    // it.
    static const CleanFilesTag* const tag = new CleanFilesTag;
    return *tag;
}

NyLogV2::Log& RootLog()
{
    return NyLogV2::LogRoot::RootLog();
}

std::string Narrow(const std::wstring& text)
{
    return Utils::UnicodeToUtf8(text);
}

bool Filter(const CleanFilesParams& rule, const QString& name)
{
    // The skip pattern wins over the mask, and both match anywhere in the name, not the whole of
    // it. An empty mask accepts every name that is not skipped.
    if (!rule.RxFileSkip.isEmpty() && rule.RxFileSkip.indexIn(name) >= 0) {
        return false;
    }
    if (!rule.RxFileMask.isEmpty()) {
        return rule.RxFileMask.indexIn(name) >= 0;
    }
    return true;
}

constexpr QLatin1String kLogExtension("log");

// The log files beside the current one, without limits.
CleanFilesParams LogFilesRule(const std::wstring& logFilePath)
{
    const QFileInfo current(QString::fromStdWString(logFilePath));
    CleanFilesParams rule;
    // Escaped, so the current file's name is skipped as literal text, together with any name that
    // contains it.
    rule.RxFileSkip.setPattern(QRegExp::escape(current.fileName()));
    rule.DirPath = current.absolutePath().toStdWString();
    // Unanchored, so any name with ".log" in it matches, "a.log.1" included.
    rule.RxFileMask.setPattern(QStringLiteral(".*\\.%1").arg(kLogExtension));
    return rule;
}

std::atomic<int> g_lockErrorForTest{0};

// The clean-up's exclusive lock on a file it would remove; a file that a process still writes
// (its device holds a shared lock on it) refuses it.
bool LockExclusive(int fd)
{
    // A stored errno makes every lock fail as if the system refused it; 0 uses the real lock.
    if (const int error = g_lockErrorForTest.load(std::memory_order_relaxed)) {
        errno = error;
        return false;
    }
    // LOCK_NB: a file under a writer's shared lock fails at once instead of holding up the
    // clean-up.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A file being written counts as one that cannot be removed; so does any file on which the lock
// is refused, whatever the reason: where the file system refuses locks (a network folder refuses
// an exclusive lock on a file opened for reading), a file being written must not count as free.
// The lock is held while the file is removed: a device that opened it meanwhile waits for its own
// lock, then finds its file gone and makes it again.
bool Remove(const QString& path)
{
    // With O_NONBLOCK the open does not wait on a FIFO. A file that cannot be opened at all, such
    // as one without read permission, is removed without the lock.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return QFile::remove(path);
    }
    const bool removed = LockExclusive(fd) && QFile::remove(path);
    ::close(fd);
    return removed;
}

}  // namespace

std::string CleanFilesParams::Describe() const
{
    // A zero count shows as "all" and a zero size as "no limit", the meaning RemoveFiles gives
    // them.
    return fmt::format("DirPath: {}\nRemainFilesCnt: {}\nMaxFilesSizeMb: {}\nRxFileMask: {}\nRxFileSkip: {}",
                       Narrow(DirPath), RemainFilesCnt == 0 ? std::string("all") : std::to_string(RemainFilesCnt),
                       MaxFilesSizeMb == 0 ? std::string("no limit") : std::to_string(MaxFilesSizeMb),
                       RxFileMask.pattern().toStdString(), RxFileSkip.pattern().toStdString());
}

void CleanLogFiles(const ILogConfig& config, const std::wstring& logFilePath)
{
    if (logFilePath.empty()) {
        return;
    }
    const LogLimits limits = config.GetLogLimits();
    CleanFilesParams rule = LogFilesRule(logFilePath);
    rule.RemainFilesCnt = limits.m_maxLogsFiles;
    rule.MaxFilesSizeMb = limits.m_maxLogsSizeMb;
    const int removed = CleanFiles(rule);
    RootLog().Add(NyLogV2::TagInfo, "CleanLogFiles {} file(s) was(were) deleted.", removed);
}

std::uint64_t OtherLogFilesBytes(const std::wstring& logFilePath)
{
    // The log-file rule's two patterns are plain texts, searched without regard to case: this scan
    // runs while a log file grows, so it tests them as such, and stats each file once.
    const QFileInfo current(QString::fromStdWString(logFilePath));
    const QString currentName = current.fileName();
    const QString logMark = QStringLiteral(".") + kLogExtension;
    std::uint64_t total = 0;
    std::error_code ec;
    // The walk descends into sub-folders and skips those it may not read. At any other error it
    // stops, returning what it has summed so far.
    for (std::filesystem::recursive_directory_iterator
             it(QFile::encodeName(current.absolutePath()).toStdString(),
                std::filesystem::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        const QString name = QFile::decodeName(it->path().filename().c_str());
        // Example: with current "a.log", "b.log" and "b.log.1" are counted but "a.log.1" is not,
        // because it contains the current name.
        if (!name.contains(logMark, Qt::CaseInsensitive) || name.contains(currentName, Qt::CaseInsensitive)) {
            continue;
        }
        std::error_code sizeError;
        // Anything other than a regular file, or a file whose size cannot be read, adds nothing.
        const std::uintmax_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        total += sizeError ? 0 : size;
    }
    return total;
}

void CleanFilesByJson(const ILogConfig& config)
{
    const std::optional<std::string> raw = config.GetRaw("CleanFilesJson");
    // A missing key gives an empty text, which the parser turns down, so nothing is cleaned.
    const std::wstring json = raw ? Utils::LocaleStringToUnicode(*raw) : std::wstring();
    const std::optional<CleanFilesParams> rule = ParseCleanFilesJson(json);
    if (!rule) {
        return;
    }
    const int removed = CleanFiles(*rule);
    if (removed != -1) {
        RootLog().Add(NyLogV2::TagInfo, "CleanLogFiles by JSON cfg {} file(s) was(were) deleted.", removed);
    }
}

std::optional<CleanFilesParams> ParseCleanFilesJson(const std::wstring& json)
{
    // Text that is not JSON is turned down silently; only a missing "path" is reported.
    if (json.empty() || !Utils::JsonNode::ReadValue(json)) {
        return std::nullopt;
    }
    const Utils::JsonNode root(json);
    const std::shared_ptr<Utils::JsonNode> path = root.Find(L"path");
    if (!path) {
        RootLog().Add(NyLogV2::TagWarning, L"There is no path in JSON: {}", json);
        return std::nullopt;
    }
    const auto text_of = [&root](const wchar_t* name) {
        const std::shared_ptr<Utils::JsonNode> node = root.Find(name);
        return node ? node->AsString() : std::wstring();
    };
    const auto number_of = [&root](const wchar_t* name) {
        const std::shared_ptr<Utils::JsonNode> node = root.Find(name);
        return node ? static_cast<std::uint32_t>(node->AsUInt()) : 0u;
    };
    CleanFilesParams rule;
    rule.DirPath = path->AsString();
    // Missing numbers read as 0 and missing patterns as empty. So {"path":"logs","max_cnt":5}
    // keeps five files, with no size limit, no mask and no skip.
    rule.RemainFilesCnt = number_of(L"max_cnt");
    rule.MaxFilesSizeMb = number_of(L"max_size_mb");
    rule.RxFileMask.setPattern(QString::fromStdWString(text_of(L"regexp_mask")));
    rule.RxFileSkip.setPattern(QString::fromStdWString(text_of(L"regexp_skip")));
    return rule;
}

int CleanFiles(const CleanFilesParams& rule)
{
    RootLog().Add(ProgressTag(), "CleanFiles\n{}", rule.Describe());
    // An empty folder or an invalid pattern refuses the rule with -1 before any file is touched.
    if (rule.DirPath.empty() || !rule.RxFileMask.isValid() || !rule.RxFileSkip.isValid()) {
        RootLog().Add(NyLogV2::TagWarning, "CleanFiles: Invalid data");
        return -1;
    }
    const QFileInfo folder(QString::fromStdWString(rule.DirPath));
    if (!folder.exists() || !folder.isDir()) {
        RootLog().Add(NyLogV2::TagWarning, "CleanFiles: path doesn't exist or it isn't directory: {}",
                      Narrow(rule.DirPath));
        return -1;
    }
    const CleanFileList files =
        CollectFiles(rule.DirPath, [&rule](const QString& name) { return Filter(rule, name); });
    // The size is widened before the multiply: 4096 MiB is 2^32 bytes, past any 32-bit value.
    return RemoveFiles(files, rule.RemainFilesCnt, std::uint64_t(rule.MaxFilesSizeMb) * 1048576u);
}

CleanFileList CollectFiles(const std::wstring& folder, const std::function<bool(const QString&)>& filter)
{
    CleanFileList files;
    const QFileInfoList entries = QDir(QString::fromStdWString(folder))
                                      .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                     QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // Sub-folders are walked first; the folder's own entry then goes through the same
            // filter.
            files.merge(CollectFiles(entry.filePath().toStdWString(), filter));
        }
        if (!filter(entry.fileName())) {
            RootLog().Add(ProgressTag(), "Skip file: {}", entry.filePath().toStdString());
            continue;
        }
        const QDateTime written = entry.lastModified();
        if (!written.isValid()) {
            // An entry without a valid modification time gets no key and is left alone.
            continue;
        }
        files.emplace(written.toSecsSinceEpoch(), entry.filePath().toStdWString());
    }
    return files;
}

int RemoveFiles(const CleanFileList& files, std::uint32_t count, std::uint64_t sizeBytes)
{
    int removed = 0;
    std::uint32_t kept = 0;
    std::int64_t remainder = static_cast<std::int64_t>(sizeBytes);
    for (const auto& [time, path] : files) {
        const QFileInfo info(QString::fromStdWString(path));
        const std::string text = Narrow(path);
        // A file gone since it was listed counts toward neither limit.
        if (!info.exists()) {
            RootLog().Add(NyLogV2::TagWarning, "File doesn'e exist: {}", text);
            continue;
        }
        if (count != 0) {
            // The first count files that exist, in the list's order, are kept, and each one after
            // them is removed. A file that cannot be removed still goes through the size check
            // below.
            if (kept < count) {
                ++kept;
            } else {
                RootLog().Add(ProgressTag(), "Removing by cnt: {}", text);
                if (Remove(info.filePath())) {
                    ++removed;
                    // A removed file's size is not taken from what the size limit leaves.
                    continue;
                }
                RootLog().Add(NyLogV2::TagWarning, "Cannot remove the file by cnt: {}", text);
            }
        }
        if (sizeBytes != 0) {
            // Every file that stays, including those the count kept, uses up the size limit. With
            // 10 MiB and three files of 4 MiB, the remainder goes 6, 2, then -2, so the third file
            // is removed, as is every file after it.
            remainder -= info.size();
            if (remainder < 0) {
                RootLog().Add(ProgressTag(), "Removing by size: {}", text);
                if (Remove(info.filePath())) {
                    ++removed;
                } else {
                    RootLog().Add(NyLogV2::TagWarning, "Cannot remove the file by size: {}", text);
                }
            }
        }
    }
    return removed;
}

namespace detail {

void SetLockErrorForTest(int error)
{
    g_lockErrorForTest.store(error, std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace AppUtils
