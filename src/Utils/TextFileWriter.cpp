#include "Utils/TextFileWriter.h"

#include <QDateTime>
#include <QTextCodec>

#include <boost/date_time/posix_time/posix_time_io.hpp>

#include <sstream>

#include "ESS/Throw.h"

namespace Utils {

namespace {

std::locale MakeTimeLocale(const wchar_t* format)
{
    // The period separators only matter to time periods, which these facets never print.
    using Facet = boost::posix_time::wtime_facet;
    auto* facet = new Facet(format);
    facet->period_formatter(Facet::period_formatter_type(Facet::period_formatter_type::AS_CLOSED_RANGE,
                                                         L"/", L"[", L")", L"]"));
    return std::locale(std::locale::classic(), facet);
}

std::wstring FormatWith(const std::locale& locale, const boost::posix_time::ptime& t)
{
    std::wostringstream out;
    out.imbue(locale);
    out << t;
    return out.str();
}

}  // namespace

TextFileWriter::TimeFormatter::TimeFormatter(bool shortVariant, int unused)
    : m_unused(unused),
      m_time(MakeTimeLocale(shortVariant ? L"%H:%M:%S" : L"%Y-%m-%d %H:%M:%S")),
      m_date(MakeTimeLocale(shortVariant ? L"%m/%d" : L"%m/%d/%Y")),
      m_fraction(MakeTimeLocale(L"%f"))
{
}

std::wstring TextFileWriter::TimeFormatter::Format(const boost::posix_time::ptime& t) const
{
    std::wstring text = FormatWith(m_time, t);
    const std::wstring fraction = FormatWith(m_fraction, t);
    if (!fraction.empty())
        text += L"." + fraction.substr(0, 3);
    text += L" " + FormatWith(m_date, t);
    return text;
}

TextFileWriter::TextFileWriter(QString path, bool append, bool flushEachLine, bool timePrefix,
                               std::string codePage)
    : m_file(path), m_flushEachLine(flushEachLine)
{
    const bool existed = m_file.exists();
    // Line ends are written as CR LF by Write itself, so the file is opened without text mode.
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!m_file.open(mode))
        ESS_THROW(Error, L"Can't open file " + path.toStdWString());
    m_stream.setDevice(&m_file);
    if (!codePage.empty()) {
        QTextCodec* codec = QTextCodec::codecForName(QByteArray::fromStdString(codePage));
        if (codec == nullptr)
            ESS_THROW(Error, "Bad codec " + codePage);
        m_stream.setCodec(codec);
    }
    if (timePrefix)
        m_timeFormat = QStringLiteral("d.MM hh:mm:ss");
    m_stream.setGenerateByteOrderMark(!existed);
}

bool TextFileWriter::Write(const QString& text, bool newline)
{
    if (!m_timeFormat.isEmpty())
        m_stream << QDateTime::currentDateTime().toString(m_timeFormat) << QStringLiteral(": ");
    m_stream << text;
    const bool ok = m_stream.status() == QTextStream::Ok;
    if (newline)
        m_stream << QStringLiteral("\r\n");
    if (m_flushEachLine)
        m_stream.flush();
    return ok;
}

}  // namespace Utils
