#include "NyLogV2/Output/LogFileOutputBase.h"

#include "Utils/TextFileWriter.h"

#include <memory>

namespace NyLogV2 {

namespace {

class LogFileOutput final : public LogFileOutputBase {
public:
    explicit LogFileOutput(const std::wstring& pathText)
        : LogFileOutputBase(pathText),
          m_writer(FilePath(), /*append=*/false, /*flushEachLine=*/true, /*timePrefix=*/false, "UTF-8")
    {
    }

private:
    bool WriteText(const std::wstring& text) override
    {
        QString line = QString::fromStdWString(text);
        // Line ends on disk are CR LF, inside a record too.
        if (line.contains('\n')) {
            line.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        }
        const bool written = m_writer.Write(line, /*newline=*/true);
        // The stream reports a failed flush only to the next write: ask it at once.
        return m_writer.Write(QString(), /*newline=*/false) && written;
    }

    Utils::TextFileWriter m_writer;
};

}  // namespace

LogFileOutputResult CreateLogFileOutput(const std::wstring& pathText)
{
    auto device = std::make_shared<LogFileOutput>(pathText);
    return {device, device->FilePath().toStdWString()};
}

}  // namespace NyLogV2
