#pragma once

#include "Utils/IStoragable.h"

#include <QStringList>

namespace Utils {

// A Qt string list stored one string per text line (configuration files, the scrambled storage).
class StringList : public QStringList, public IStoragable {
public:
    using QStringList::QStringList;

    // Each string followed by the stream's end of line; the stream is flushed.
    void SaveToStream(QTextStream& stream) const override;
    // Replaces the content with the stream's lines; an empty line gives an empty string.
    void LoadFromStream(QTextStream& stream) override;
};

}  // namespace Utils
