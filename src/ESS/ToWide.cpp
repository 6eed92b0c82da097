#include "ESS/ToWide.h"

#include <QString>
#include <QTextCodec>

namespace ESS {

std::wstring ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    // No assertion here when the codec is missing: this runs inside the assertion path itself.
    if (QTextCodec* codec = QTextCodec::codecForLocale())
        return codec->toUnicode(text.data(), static_cast<int>(text.size())).toStdWString();
    return QString::fromLatin1(text.data(), static_cast<int>(text.size())).toStdWString();
}

std::string ToUtf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

}  // namespace ESS
