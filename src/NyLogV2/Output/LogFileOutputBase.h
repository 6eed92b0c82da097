#pragma once

#include "NyLogV2/IOutputDevice.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace NyLogV2 {

// What a log file may take while it is written; 0: no limit.
struct LogFileLimits {
    std::uint64_t m_maxFileBytes = 0;  // the file's own size
    std::uint64_t m_minFreeBytes = 0;  // the free space left on its volume
};

// A log-file device: names and places its file, and gives up for good after the first failed
// write, telling the user once in a message box. Called only under the log root's lock.
class LogFileOutputBase : public IOutputDevice {
public:
    // pathText: a folder (absolute, or relative to the program's folder), or a file name with an
    // extension, to which "_pid<pid>" is appended. The folder is created when missing. A generated
    // name is "log_yyMMdd_hhmmss_pid<pid>.log", with "(n)" before ".log" while the name is taken.
    // When no file can be named, the path stays empty and the device starts inactive.
    explicit LogFileOutputBase(const std::wstring& pathText);

    void Write(const std::wstring& text) override;
    void WriteAll(std::span<const std::wstring> texts) override;
    // The file path.
    std::wstring Describe() override;

    const QString& FilePath() const { return m_filePath; }
    bool Active() const { return m_active; }

    // Kept from the next write on: once a record would take the file past maxFileBytes, or the free
    // space of its volume (looked at on the first write and then after every MiB written) is below
    // minFreeBytes, the device writes one line saying so and nothing more, without a message box.
    // That line is counted within maxFileBytes: the file never grows past it.
    void SetLimits(const LogFileLimits& limits);
    const LogFileLimits& Limits() const { return m_limits; }

    // From the next write on, maxFileBytes bounds the file together with the other log files of its
    // folder, into which other processes may be writing: othersBytes tells what they hold. It is
    // asked at the next write, again each time the file has grown by a step (a quarter of the room
    // left, 4 to 32 KiB), and before the file stops. The file's share is what they leave, at least
    // minFileBytes; the line that stops the file names it, and takes the room kept for it even
    // where the share has shrunk below the file meanwhile.
    // A file that stopped while the others held part of the limit asks again, at most once a second,
    // when a record comes (a clean-up may have removed some of them meanwhile); once its share leaves
    // it minFileBytes more, it goes on, with a line saying how many records it left out. A file that
    // stopped with the whole limit to itself stays stopped.
    void ShareLimitWithFolder(std::function<std::uint64_t()> othersBytes, std::uint64_t minFileBytes);

protected:
    // Bytes that reached the file outside the records (a header).
    void CountWritten(std::uint64_t bytes) { m_written += bytes; }
    // Opens the device's file (write-only, truncated) marked as being written until it is closed, so
    // that no clean-up (of this process or another) removes it: a shared lock, waited for while a
    // clean-up holds its exclusive one for a moment. Where a clean-up removed the file before the
    // lock held, it is made again. Where the lock cannot be had (the file system refuses it), the
    // file is written without it. created: whether the file did not exist before it was opened.
    // False when the file cannot be opened.
    static bool OpenHeld(QFile& file, bool* created = nullptr);

    // The bytes of one record of text, appended to bytes.
    virtual void AppendRecord(std::string& bytes, const std::wstring& text) = 0;
    // Writes all the bytes, which it may change on the way; true when they reached the file.
    virtual bool WriteBytes(std::string& bytes) = 0;

private:
    // The records of the texts that the limits admit, written with one WriteBytes; the first that
    // does not fit is left out with all after it, and the file stops after this write. True when
    // the admitted records reached the file.
    bool WriteTexts(std::span<const std::wstring> texts);
    void Put(std::span<const std::wstring> texts);
    bool WriteText(const std::wstring& text) { return WriteTexts(std::span(&text, 1)); }
    // Whether bytes more keep the file within its size limit, with room left for the line that says
    // it stopped.
    bool Admits(std::uint64_t bytes);
    void ReadShare(std::uint64_t position);
    void Stop();
    void CheckLimits();
    void StopAtLimit(const std::wstring& line);
    // Whether a file stopped at its share goes on with these records: their number is counted as
    // left out otherwise.
    bool Resumes(std::size_t records);

    QString m_filePath;
    bool m_active = true;
    bool m_pid = true;
    LogFileLimits m_limits;
    bool m_full = false;      // a record did not fit
    bool m_stopping = false;  // the stop line is being written: the room kept for it is its own
    std::filesystem::path m_folder;
    std::uint64_t m_written = 0;
    std::uint64_t m_nextSpaceCheck = 0;
    std::string m_bytes;  // kept, so a record reuses its memory
    // What the file may take: the size limit, or what the folder's other files leave of it.
    std::uint64_t m_share = 0;
    std::uint64_t m_keptUpTo = 0;  // the end of the room kept for the stop line
    std::function<std::uint64_t()> m_othersBytes;
    std::uint64_t m_minFileBytes = 0;
    std::uint64_t m_nextShareRead = 0;
    bool m_paused = false;          // stopped at its share while the others held room: may go on
    std::uint64_t m_leftOut = 0;    // records left out since the file stopped
    std::uint32_t m_lastLook = 0;   // ticks (ms) of the last look at the folder while stopped
};

struct LogFileOutputResult {
    std::shared_ptr<IOutputDevice> m_device;
    std::wstring m_path;
};

// The plain UTF-8 log file (byte-order mark, CR LF line ends, flushed after every record).
// Throws Utils::TextFileWriter::Error when the file cannot be opened or named.
LogFileOutputResult CreateLogFileOutput(const std::wstring& pathText);

namespace detail {

// Called before each try to take a file device's shared lock, with the file's path; empty: none.
void SetFileLockHookForTest(std::function<void(const QString& path)> hook);

}  // namespace detail

}  // namespace NyLogV2
