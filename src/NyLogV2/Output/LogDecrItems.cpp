#include "NyLogV2/Output/LogDecrItems.h"

#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "Utils/TextEncodings.h"

#include <QDir>
#include <QFileInfo>

#include <iostream>

namespace NyLogV2 {

namespace {

QString DecodedPath(const QString& input)
{
    const QFileInfo info(input);
    return QDir(info.path()).filePath(info.completeBaseName() + QStringLiteral("_dc.log"));
}

std::string Narrow(const QString& text)
{
    return Utils::UnicodeToLocaleString(text.toStdWString());
}

}  // namespace

int LogDecrItem(const std::vector<std::string>& params)
{
    if (params.size() != 1) {
        std::cout << "Please, pass encrypted log name as first arg!" << std::endl;
        return -1;
    }
    const QString input = QString::fromStdWString(Utils::LocaleStringToUnicode(params[0]));
    const QString output = DecodedPath(input);
    const std::string error = DecodeLogFile(input.toStdWString(), output.toStdWString());
    if (!error.empty()) {
        std::cout << "Error: " << error << std::endl;
    } else {
        std::cout << "File saved as " << Narrow(output) << std::endl;
    }
    return 0;
}

int LogDecrPathItem(const std::vector<std::string>& params)
{
    if (params.size() != 1) {
        std::cout << "Please, pass path with encrypted logs as first arg!" << std::endl;
        return -1;
    }
    const QDir folder(QString::fromStdWString(Utils::LocaleStringToUnicode(params[0])));
    // The listing is taken before the first output is written, so every entry is visited once.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                       QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString input = entry.filePath();
        if (!input.endsWith(QStringLiteral(".log"), Qt::CaseSensitive)) {
            continue;
        }
        const QString output = DecodedPath(input);
        const std::string error = DecodeLogFile(input.toStdWString(), output.toStdWString());
        if (!error.empty()) {
            std::cout << "Error: " << error << std::endl;
            break;
        }
        std::cout << "File " << Narrow(entry.fileName()) << " saved as " << Narrow(output) << std::endl;
    }
    return 0;
}

}  // namespace NyLogV2
