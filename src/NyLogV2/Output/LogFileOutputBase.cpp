#include "NyLogV2/Output/LogFileOutputBase.h"

#include "Platform/WinImpl/Shell.h"
#include "Utils/ExeName.h"
#include "Utils/FileSystem.h"
#include "Utils/TimerTicks.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NyLogV2 {

namespace {

constexpr std::uint64_t kLowSpaceBytes = 1024 * 1024;
constexpr std::uint64_t kSpaceCheckBytes = 1024 * 1024;
// Either line that stops a file (ASCII, two numbers of at most 20 digits), CR LF and a byte-order
// mark when it is the file's first text.
constexpr std::uint64_t kStopLineRoom = 128;
// How much a file that shares its limit with the folder writes before it looks at the other files
// again: a quarter of the room left, within these bounds. A file that another process's file
// outgrew meanwhile may write a step more than its share, so the folder passes its limit by less
// than the longest step and a record (or by what a file always gets, 64 KiB, where a file starts in
// a full folder). A look is a folder scan, some tens of microseconds: far from the limit one per
// 32 KiB, about two hundred records; close to it a few more, so that files that near it together
// see each other in time.
constexpr std::uint64_t kMinShareStep = 4 * 1024;
constexpr std::uint64_t kMaxShareStep = 32 * 1024;
// A file stopped at its share looks at the folder again at most this often, when records come.
constexpr std::uint32_t kPausedLookMs = 1000;

// A clean-up holds its exclusive lock only while it looks at a file and removes it: a refused shared
// lock is tried again for up to 2 s, then the file is written without it.
constexpr int kLockTries = 200;
constexpr auto kLockRetry = std::chrono::milliseconds(10);
// A file is made again at most this often where clean-ups keep removing it before its lock holds.
constexpr int kOpenTries = 5;

std::function<void(const QString&)>& FileLockHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

std::uint32_t Ticks()
{
    return Utils::TimerTicks().GetTicks();
}

// True once the shared lock is held; false where it is refused otherwise than for a clean-up's
// exclusive lock (locks unsupported), or that lock is held throughout.
bool LockShared(int fd, const QString& path)
{
    for (int i = 0; i < kLockTries; ++i) {
        if (FileLockHook()) {
            FileLockHook()(path);
        }
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        std::this_thread::sleep_for(kLockRetry);
    }
    return false;
}

// Whether the path still names the open file: a clean-up may have removed it before the lock held.
bool StillNamed(int fd, const QString& path)
{
    struct stat opened{};
    struct stat named{};
    return ::fstat(fd, &opened) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// The extension as the part of the file name from its last "."; "." and ".." have none.
bool HasExtension(const QString& fileName)
{
    return fileName != "." && fileName != ".." && fileName.contains('.');
}

QString ProgramFolder()
{
    if (const Utils::ExeName* name = Utils::ExeName::Find()) {
        return QFileInfo(QString::fromStdWString(name->GetExeName())).absolutePath();
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section('/', 0, -2);
}

// The absolute folder, created with all missing levels; empty when that fails.
QString PrepareFolder(const QString& folder)
{
    QString absolute = folder;
    if (QDir::isRelativePath(folder)) {
        QDir base(ProgramFolder());
        if (!base.mkpath(folder) || !base.cd(folder)) {
            return {};
        }
        absolute = base.absolutePath();
    }
    absolute = QDir(absolute).absolutePath();
    if (!Utils::EnsureDirectory(absolute.toStdWString())) {
        return {};
    }
    return absolute;
}

QString GenerateName(const QDir& folder, qint64 pid)
{
    const QString stem = QDateTime::currentDateTime().toString(QStringLiteral("log_yyMMdd_hhmmss")) +
                         QStringLiteral("_pid%1").arg(pid);
    QString name = stem + QStringLiteral(".log");
    for (int n = 1; folder.exists(name); ++n) {
        name = stem + QStringLiteral("(%1)").arg(n) + QStringLiteral(".log");
    }
    return name;
}

}  // namespace

LogFileOutputBase::LogFileOutputBase(const std::wstring& pathText)
{
    const qint64 pid = ::getpid();
    const QString text = QString::fromStdWString(pathText);
    QString folder = text;
    QString name;
    const QFileInfo info(text);
    if (!text.isEmpty() && HasExtension(info.fileName())) {
        folder = info.path();
        name = info.fileName() + QStringLiteral("_pid%1").arg(pid);
    }
    const QString absolute = folder.isEmpty() ? QString() : PrepareFolder(folder);
    if (!absolute.isEmpty()) {
        const QDir dir(absolute);
        if (name.isEmpty()) {
            name = GenerateName(dir, pid);
        }
        m_filePath = dir.filePath(name);
    }
    if (m_filePath.isEmpty()) {
        Stop();
    }
}

void LogFileOutputBase::Write(const std::wstring& text)
{
    Put(std::span(&text, 1));
}

void LogFileOutputBase::WriteAll(std::span<const std::wstring> texts)
{
    Put(texts);
}

void LogFileOutputBase::Put(std::span<const std::wstring> texts)
{
    if (!m_active && !Resumes(texts.size())) {
        return;
    }
    if (!WriteTexts(texts)) {
        Stop();
        return;
    }
    CheckLimits();
}

bool LogFileOutputBase::WriteTexts(std::span<const std::wstring> texts)
{
    m_bytes.clear();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t before = m_bytes.size();
        AppendRecord(m_bytes, texts[i]);
        if (!Admits(m_bytes.size())) {
            m_bytes.resize(before);
            m_leftOut += texts.size() - i;
            break;
        }
    }
    if (m_bytes.empty()) {
        return true;
    }
    if (!WriteBytes(m_bytes)) {
        return false;
    }
    m_written += m_bytes.size();
    return true;
}

void LogFileOutputBase::SetLimits(const LogFileLimits& limits)
{
    m_limits = limits;
    m_folder = QFileInfo(m_filePath).absolutePath().toStdWString();
    m_nextSpaceCheck = m_written;
    m_share = limits.m_maxFileBytes;
    m_keptUpTo = 0;
    m_nextShareRead = 0;
}

void LogFileOutputBase::ShareLimitWithFolder(std::function<std::uint64_t()> othersBytes, std::uint64_t minFileBytes)
{
    m_othersBytes = std::move(othersBytes);
    m_minFileBytes = minFileBytes;
    m_nextShareRead = 0;
}

bool LogFileOutputBase::OpenHeld(QFile& file, bool* created)
{
    // The clean-up leaves every file on which it cannot take an exclusive lock, and removes a file
    // only while it holds that lock: once the shared lock is held and the path still names the file,
    // no clean-up removes it.
    for (int i = 1;; ++i) {
        if (created != nullptr) {
            *created = !file.exists();
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return false;
        }
        LockShared(file.handle(), file.fileName());
        if (i == kOpenTries || StillNamed(file.handle(), file.fileName())) {
            return true;
        }
        file.close();
    }
}

bool LogFileOutputBase::Admits(std::uint64_t bytes)
{
    if (m_limits.m_maxFileBytes == 0) {
        return true;
    }
    const std::uint64_t position = m_written + bytes;
    if (m_stopping) {
        // The stop line takes the room kept for it, also where the share has shrunk since.
        return position <= std::max(m_share, m_keptUpTo);
    }
    const std::uint64_t end = position + kStopLineRoom;
    // A look after each step, and before the file stops: another process's clean-up may have made
    // room.
    if (m_othersBytes && (position > m_nextShareRead || end > m_share)) {
        ReadShare(position);
    }
    if (end <= m_share) {
        m_keptUpTo = end;
        return true;
    }
    m_full = true;
    return false;
}

void LogFileOutputBase::ReadShare(std::uint64_t position)
{
    const std::uint64_t total = m_limits.m_maxFileBytes;
    const std::uint64_t others = m_othersBytes();
    m_share = std::max(others < total ? total - others : 0, m_minFileBytes);
    const std::uint64_t room = m_share > position ? m_share - position : 0;
    m_nextShareRead = position + std::clamp(room / 4, kMinShareStep, kMaxShareStep);
}

bool LogFileOutputBase::Resumes(std::size_t records)
{
    if (!m_paused) {
        return false;
    }
    // Never a look per record: a stopped file may get a flood of them.
    const std::uint32_t now = Ticks();
    if (now - m_lastLook < kPausedLookMs) {
        m_leftOut += records;
        return false;
    }
    m_lastLook = now;
    ReadShare(m_written);
    if (m_share < m_written + m_minFileBytes) {
        m_leftOut += records;
        return false;
    }
    m_paused = false;
    m_full = false;
    m_stopping = false;
    m_active = true;
    const std::uint64_t leftOut = std::exchange(m_leftOut, 0);
    if (!WriteText(fmt::format(L"Logging to this file resumed: {} records were left out (MaxLogsSizeMb)", leftOut))) {
        Stop();
        return false;
    }
    return true;
}

void LogFileOutputBase::CheckLimits()
{
    if (m_full) {
        StopAtLimit(fmt::format(L"Logging to this file stopped: it passed {} bytes (MaxLogsSizeMb)", m_share));
        // Where the folder's other log files hold part of the limit, a clean-up may yet free it.
        m_paused = m_othersBytes && m_share < m_limits.m_maxFileBytes;
        m_lastLook = Ticks();
        return;
    }
    if (m_limits.m_minFreeBytes == 0 || m_written < m_nextSpaceCheck) {
        return;
    }
    m_nextSpaceCheck = m_written + kSpaceCheckBytes;
    const std::optional<std::uint64_t> space = Utils::GetAvailableSpace(m_folder);
    if (space && *space < m_limits.m_minFreeBytes) {
        StopAtLimit(fmt::format(L"Logging to this file stopped: {} bytes free, below {} (MinDiskSpaceToLogMb)", *space,
                                m_limits.m_minFreeBytes));
    }
}

void LogFileOutputBase::StopAtLimit(const std::wstring& line)
{
    m_active = false;
    m_stopping = true;
    WriteText(line);
}

std::wstring LogFileOutputBase::Describe()
{
    return m_filePath.toStdWString();
}

void LogFileOutputBase::Stop()
{
    m_active = false;
    m_paused = false;
    const QString folder = m_filePath.isEmpty()
                               ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                               : QFileInfo(m_filePath).absolutePath();
    const std::optional<std::uint64_t> space = Utils::GetAvailableSpace(folder.toStdWString());
    const bool lowSpace = space && *space < kLowSpaceBytes;
    Platform::ShowMessageBox("Logging will be stopped.",
                                lowSpace ? "There is not enough disk space." : "Cannot write to log.");
}

namespace detail {

void SetFileLockHookForTest(std::function<void(const QString& path)> hook)
{
    FileLockHook() = std::move(hook);
}

}  // namespace detail

}  // namespace NyLogV2
