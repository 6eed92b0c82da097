#pragma once

#include <QString>
#include <QStringList>

namespace AppUtils {

// The code page of "config.ini" and "brand.ini".
inline constexpr const char* kIniCodePage = "Windows-1251";

// The text lines of a file (or a ":/" resource) read in a code page. An entry that is not a file
// or cannot be opened raises Utils::IStoragable::IoError ("... - isn`t a file", "... - can`t open").
QStringList ReadTextLines(const QString& path, const char* codePage);

}  // namespace AppUtils
