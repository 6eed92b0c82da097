#include "Utils/IStoragable.h"

#include "ESS/Throw.h"
#include "Utils/TextEncodings.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace Utils {

namespace {

[[noreturn]] void ThrowIoError(const QString& path, const char* reason, const ESS::CppLocation& location)
{
    const QString text = QString("%1 - %2").arg(path, QString::fromLatin1(reason));
    ESS::DoThrow(IStoragable::IoError(LocaleStringToUnicode(text.toUtf8().toStdString()), location));
}

// The reasons are written with a backquote, as the readers of these texts expect.
constexpr const char* kCantOpen = "can`t open";
constexpr const char* kCantResize = "can`t resize";
constexpr const char* kNotAFile = "isn`t a file";

}  // namespace

void IStoragable::SaveToFile(const QString& path, const char* codePage) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        ThrowIoError(path, kCantOpen, ESS_HERE);
    }
    if (!file.resize(0)) {
        ThrowIoError(path, kCantResize, ESS_HERE);
    }
    QTextStream stream(&file);
    stream.setCodec(codePage);
    SaveToStream(stream);
}

void IStoragable::LoadFromFile(const QString& path, const char* codePage)
{
    if (!path.startsWith(":/") && !QFileInfo(path).isFile()) {
        ThrowIoError(path, kNotAFile, ESS_HERE);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ThrowIoError(path, kCantOpen, ESS_HERE);
    }
    QTextStream stream(&file);
    stream.setCodec(codePage);
    LoadFromStream(stream);
}

}  // namespace Utils
