#pragma once

#include "Utils/IniFile.h"

#include <QStringList>

#include <string>

class QTextCodec;

namespace Utils {

// An INI document parsed from a list of Qt strings, each encoded in a named code page first (the
// configuration files use "Windows-1251").
class QtIniFile : public IniFile {
public:
    // Encodes one line with the code page's codec; the bytes up to the first zero byte.
    class ConvertFunctor {
    public:
        // A name Qt does not know is a failed assertion "m_pCodec != 0".
        explicit ConvertFunctor(const char* pEncoding);

        std::string operator()(const QString& line) const;

    private:
        QTextCodec* m_pCodec;
    };

    QtIniFile(const QStringList& lines, const char* codePage, const ParseParams& params);
};

}  // namespace Utils
