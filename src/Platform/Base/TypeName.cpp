#include "Platform/Base/TypeName.h"

#include <cxxabi.h>

#include <QRegExp>
#include <QString>
#include <QTextCodec>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <string_view>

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

namespace {

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The cleaning below for plain ASCII, which the code page leaves as it is: the Qt way compiles two
// patterns and looks the code page up on every call, and exception texts and log tags name types
// often.
std::string PrettyAscii(const std::string& raw)
{
    static constexpr std::string_view kKeywords[] = {"class", "enum", "struct"};
    std::string name;
    name.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        bool removed = false;
        if (i == 0 || !IsWordChar(raw[i - 1])) {
            for (const std::string_view keyword : kKeywords) {
                const std::size_t end = i + keyword.size();
                // The word and the one character after it, which must end the word.
                if (end < raw.size() && raw.compare(i, keyword.size(), keyword) == 0 && !IsWordChar(raw[end])) {
                    i = end + 1;
                    removed = true;
                    break;
                }
            }
        }
        if (!removed)
            name += raw[i++];
    }
    static constexpr std::string_view kPtr64 = " __ptr64";
    if (name.size() >= kPtr64.size() && name.compare(name.size() - kPtr64.size(), kPtr64.size(), kPtr64) == 0)
        name.resize(name.size() - kPtr64.size());
    std::erase(name, ' ');
    return name;
}

}  // namespace

std::string PrettyTypeName(const std::string& raw)
{
    static const std::string kString = RawTypeName(typeid(std::string));
    static const std::string kWString = RawTypeName(typeid(std::wstring));
    if (raw == kString)
        return "std::string";
    if (raw == kWString)
        return "std::wstring";
    if (IsAscii(raw))
        return PrettyAscii(raw);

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
