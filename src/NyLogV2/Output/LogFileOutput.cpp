#include "NyLogV2/Output/LogFileOutputBase.h"

#include "ESS/Throw.h"
#include "NyLogV2/Output/internal/FileWrite.h"
#include "NyLogV2/internal/Utf8.h"
#include "Utils/TextFileWriter.h"

#include <QFile>
#include <QTextCodec>

#include <memory>
#include <string>

namespace NyLogV2 {

namespace {

// The plain UTF-8 log file, byte for byte what a Utils::TextFileWriter (no appending, a flush per
// line, UTF-8) writes for each record's text with its LFs turned into CR LF: a byte-order mark
// before the first record when the file is new, then the text and CR LF. The bytes are made and
// written straight, one write per record (or per group of records put together), instead of through
// QString and QTextStream.
class LogFileOutput final : public LogFileOutputBase {
public:
    explicit LogFileOutput(const std::wstring& pathText)
        : LogFileOutputBase(pathText), m_file(FilePath()), m_codec(QTextCodec::codecForName("UTF-8"))
    {
        if (!OpenHeld(m_file, &m_bomDue)) {
            ESS_THROW(Utils::TextFileWriter::Error, L"Can't open file " + FilePath().toStdWString());
        }
        m_state.flags |= QTextCodec::IgnoreHeader;
    }

private:
    // A group's records in one write: the same bytes, one system call.
    bool WriteBytes(std::string& bytes) override
    {
        if (!detail::WriteAll(m_file.handle(), bytes.data(), bytes.size())) {
            return false;
        }
        m_bomDue = false;
        return true;
    }

    // The byte-order mark goes before the first record that reaches the file.
    void AppendRecord(std::string& bytes, const std::wstring& text) override
    {
        if (m_bomDue && bytes.empty()) {
            bytes.append("\xEF\xBB\xBF", 3);
        }
        // A leading U+FEFF is dropped by the wide-to-QString conversion; bad units become "?".
        const bool plain = (text.empty() || text[0] != 0xFEFF) &&
                           detail::AppendUtf8(bytes, text, detail::BadUnit::Refuse, /*lfAsCrLf=*/true);
        if (plain) {
            bytes.append("\r\n", 2);
        } else {
            AppendAsTextStream(bytes, text);
        }
    }

    // Texts with units that are no Unicode scalar values take the way they always took: QString,
    // then the stream's codec, which converts the text and CR LF together unless the text alone
    // fills its buffer.
    void AppendAsTextStream(std::string& bytes, const std::wstring& text)
    {
        constexpr int kStreamBuffer = 16384;
        QString line = QString::fromStdWString(text);
        if (line.contains('\n')) {
            line.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        }
        const QString crLf = QStringLiteral("\r\n");
        if (line.size() > kStreamBuffer) {
            bytes += m_codec->fromUnicode(line.constData(), line.size(), &m_state).toStdString();
            bytes += m_codec->fromUnicode(crLf.constData(), crLf.size(), &m_state).toStdString();
        } else {
            line += crLf;
            bytes += m_codec->fromUnicode(line.constData(), line.size(), &m_state).toStdString();
        }
    }

    QFile m_file;
    QTextCodec* m_codec;
    QTextCodec::ConverterState m_state;
    bool m_bomDue = false;
};

}  // namespace

LogFileOutputResult CreateLogFileOutput(const std::wstring& pathText)
{
    auto device = std::make_shared<LogFileOutput>(pathText);
    return {device, device->FilePath().toStdWString()};
}

}  // namespace NyLogV2
