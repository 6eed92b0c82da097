#include "Platform/Base/TypeName.h"

#include <cxxabi.h>

#include <QRegExp>
#include <QString>
#include <QTextCodec>

#include <cstdlib>
#include <memory>

namespace Platform {

std::string RawTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !demangled)
        return type.name();
    return demangled.get();
}

std::string PrettyTypeName(const std::string& raw)
{
    static const std::string kString = RawTypeName(typeid(std::string));
    static const std::string kWString = RawTypeName(typeid(std::wstring));
    if (raw == kString)
        return "std::string";
    if (raw == kWString)
        return "std::wstring";

    QString name = QString::fromStdString(raw);
    name.remove(QRegExp(QStringLiteral("\\b(class|enum|struct)\\b."), Qt::CaseSensitive, QRegExp::RegExp));
    name.remove(QRegExp(QStringLiteral(" __ptr64$"), Qt::CaseSensitive, QRegExp::RegExp));
    name.remove(QLatin1Char(' '));
    // Qt's own code-page conversion: the error system below the utilities names types too.
    if (QTextCodec* codec = QTextCodec::codecForName("Windows-1251"))
        return codec->fromUnicode(name).toStdString();
    return name.toStdString();
}

}  // namespace Platform
