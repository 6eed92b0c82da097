#include "Utils/StringList.h"

#include <QTextStream>

namespace Utils {

void StringList::SaveToStream(QTextStream& stream) const
{
    for (const QString& line : *this) {
        stream << line << Qt::endl;
    }
}

void StringList::LoadFromStream(QTextStream& stream)
{
    clear();
    for (QString line = stream.readLine(); !line.isNull(); line = stream.readLine()) {
        append(line);
    }
}

}  // namespace Utils
