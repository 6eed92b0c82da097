#include "AppUtils/TextLines.h"

#include "ESS/Assert.h"
#include "Utils/IStoragable.h"

#include <QTextStream>

namespace AppUtils {

namespace {

class LineReader final : public Utils::IStoragable {
public:
    void SaveToStream(QTextStream&) const override { ESS_HALT("LineReader only reads"); }
    void LoadFromStream(QTextStream& stream) override
    {
        while (!stream.atEnd())
            m_lines.append(stream.readLine());
    }

    QStringList m_lines;
};

}  // namespace

QStringList ReadTextLines(const QString& path, const char* codePage)
{
    LineReader reader;
    reader.LoadFromFile(path, codePage);
    return reader.m_lines;
}

}  // namespace AppUtils
