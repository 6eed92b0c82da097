#include "Platform/WinImpl/WritableDataDir.h"

#include "Utils/StringUtils.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>

namespace Platform {

namespace {

std::wstring Normalised(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return Utils::WStringUpCase(path);
}

std::wstring SystemFolder()
{
    const char* windir = std::getenv("WINDIR");
    return QString::fromLocal8Bit(windir != nullptr && *windir != 0 ? windir : "/usr").toStdWString();
}

// root stands for the system account here.
bool IsSystemAccount()
{
    return ::geteuid() == 0;
}

}  // namespace

bool IsInWindowsDir(const std::wstring& path)
{
    const std::wstring folder = Normalised(SystemFolder());
    return Normalised(path).compare(0, folder.size(), folder) == 0;
}

std::wstring GetWritableDataDir()
{
    const std::wstring generic =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdWString();
    try {
        if (IsSystemAccount() || IsInWindowsDir(generic))
            return QDir::tempPath().toStdWString();
    } catch (const std::exception&) {
    }
    return generic;
}

}  // namespace Platform
