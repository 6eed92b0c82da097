#pragma once

#include <QFile>
#include <QString>
#include <QTextStream>

#include <boost/date_time/posix_time/ptime.hpp>

#include <locale>
#include <string>

#include "ESS/Exception.h"

namespace Utils {

// Writes a text file line by line in a chosen code page, optionally appending and optionally
// stamping each line with the local time. Lines end with CR LF. A new file starts with a byte-order
// mark. Not locked: the owner serialises access.
class TextFileWriter {
public:
    class Error : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Formats time points for log lines: the short variant "14:07:09.123 03/05", the long one
    // "2024-03-05 14:07:09.123 03/05/2024". Each instance owns its locales; one thread at a time.
    class TimeFormatter {
    public:
        TimeFormatter(bool shortVariant, int unused);
        std::wstring Format(const boost::posix_time::ptime& t) const;

    private:
        int m_unused;
        std::locale m_time;
        std::locale m_date;
        std::locale m_fraction;
    };

    // Raises Error "Can't open file <path>" or "Bad codec <codePage>". An empty codePage keeps
    // the stream's default codec. With timePrefix each line starts with "d.MM hh:mm:ss: ".
    TextFileWriter(QString path, bool append, bool flushEachLine, bool timePrefix, std::string codePage);
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // Writes text (and CR LF when newline); true when the stream reported no error.
    bool Write(const QString& text, bool newline);

private:
    QFile m_file;
    QTextStream m_stream;
    bool m_flushEachLine;
    QString m_timeFormat;
};

}  // namespace Utils
