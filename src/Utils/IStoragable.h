#pragma once

#include "ESS/Exception.h"
#include "Utils/IBasicInterface.h"

#include <QString>

class QTextStream;

namespace Utils {

// An object that saves itself to and loads itself from a text file in a named code page.
class IStoragable : public IBasicInterface {
public:
    // Failure of SaveToFile and LoadFromFile: "<path> - <reason>".
    class IoError : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    virtual void SaveToStream(QTextStream& stream) const = 0;
    virtual void LoadFromStream(QTextStream& stream) = 0;

    // Truncates or creates the file, then SaveToStream through a stream in codePage.
    void SaveToFile(const QString& path, const char* codePage) const;
    // The path must name a regular file unless it is a Qt resource (":/...").
    void LoadFromFile(const QString& path, const char* codePage);
};

}  // namespace Utils
