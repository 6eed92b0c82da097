#include "NyLogV2/Output/LogFileOutputBase.h"

#include "ESS/Throw.h"
#include "NyLogV2/Output/internal/FileWrite.h"
#include "NyLogV2/internal/Utf8.h"
#include "Utils/TextFileWriter.h"

#include <QFile>
#include <QTextCodec>

#include <memory>
#include <string>
#include <span>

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
        m_bomDue = !m_file.exists();
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ESS_THROW(Utils::TextFileWriter::Error, L"Can't open file " + FilePath().toStdWString());
        }
        m_state.flags |= QTextCodec::IgnoreHeader;
    }

private:
    bool WriteText(const std::wstring& text) override { return WriteTexts(std::span(&text, 1)); }

    // A group's records in one write: the same bytes, one system call. The records that would take
    // the file past its size limit are left out.
    bool WriteTexts(std::span<const std::wstring> texts) override
    {
        m_bytes.clear();
        const bool bomDue = m_bomDue;
        for (const std::wstring& text : texts) {
            const std::size_t before = m_bytes.size();
            AppendRecord(text);
            if (!Admits(m_bytes.size())) {
                m_bytes.resize(before);
                m_bomDue = bomDue && before == 0;
                break;
            }
        }
        return Flush();
    }

    bool Flush()
    {
        if (!detail::WriteAll(m_file.handle(), m_bytes.data(), m_bytes.size())) {
            return false;
        }
        CountWritten(m_bytes.size());
        return true;
    }

    void AppendRecord(const std::wstring& text)
    {
        if (m_bomDue) {
            m_bytes.append("\xEF\xBB\xBF", 3);
            m_bomDue = false;
        }
        // A leading U+FEFF is dropped by the wide-to-QString conversion; bad units become "?".
        const bool plain = (text.empty() || text[0] != 0xFEFF) &&
                           detail::AppendUtf8(m_bytes, text, detail::BadUnit::Refuse, /*lfAsCrLf=*/true);
        if (plain) {
            m_bytes.append("\r\n", 2);
        } else {
            AppendAsTextStream(text);
        }
    }

    // Texts with units that are no Unicode scalar values take the way they always took: QString,
    // then the stream's codec, which converts the text and CR LF together unless the text alone
    // fills its buffer.
    void AppendAsTextStream(const std::wstring& text)
    {
        constexpr int kStreamBuffer = 16384;
        QString line = QString::fromStdWString(text);
        if (line.contains('\n')) {
            line.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        }
        const QString crLf = QStringLiteral("\r\n");
        if (line.size() > kStreamBuffer) {
            m_bytes += m_codec->fromUnicode(line.constData(), line.size(), &m_state).toStdString();
            m_bytes += m_codec->fromUnicode(crLf.constData(), crLf.size(), &m_state).toStdString();
        } else {
            line += crLf;
            m_bytes += m_codec->fromUnicode(line.constData(), line.size(), &m_state).toStdString();
        }
    }

    QFile m_file;
    QTextCodec* m_codec;
    QTextCodec::ConverterState m_state;
    bool m_bomDue = false;
    std::string m_bytes;  // kept, so a record reuses its memory
};

}  // namespace

LogFileOutputResult CreateLogFileOutput(const std::wstring& pathText)
{
    auto device = std::make_shared<LogFileOutput>(pathText);
    return {device, device->FilePath().toStdWString()};
}

}  // namespace NyLogV2
