#pragma once

#include "NyLogV2/IOutputDevice.h"

#include <QString>

#include <memory>
#include <span>
#include <string>

namespace NyLogV2 {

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

protected:
    // True when the whole text reached the file.
    virtual bool WriteText(const std::wstring& text) = 0;
    // True when all texts reached the file; by default one WriteText each, up to the first failure.
    virtual bool WriteTexts(std::span<const std::wstring> texts);

private:
    void Stop();

    QString m_filePath;
    bool m_active = true;
    bool m_pid = true;
};

struct LogFileOutputResult {
    std::shared_ptr<IOutputDevice> m_device;
    std::wstring m_path;
};

// The plain UTF-8 log file (byte-order mark, CR LF line ends, flushed after every record).
// Throws Utils::TextFileWriter::Error when the file cannot be opened or named.
LogFileOutputResult CreateLogFileOutput(const std::wstring& pathText);

}  // namespace NyLogV2
