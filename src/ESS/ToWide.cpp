#include "ESS/ToWide.h"

#include <QByteArray>
#include <QString>

namespace ESS {

std::wstring ToWide(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), static_cast<int>(text.size())).toStdWString();
}

std::string ToUtf8(const std::wstring& text)
{
    const QByteArray utf8 = QString::fromStdWString(text).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace ESS
