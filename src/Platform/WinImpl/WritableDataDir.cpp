#include "Platform/WinImpl/WritableDataDir.h"

#include "Platform/WinImpl/Win32/ProcessToken.h"
#include "Utils/StringUtils.h"

#include <QDir>
#include <QStandardPaths>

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

}  // namespace

bool IsSystemAccountOrInWindowsDir(const std::wstring& path)
{
    // TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY
    const Win32::ProcessToken token(0, 0x000B);
    const bool system = token.GetUserInfo().m_specialSid.CastToInt() ==
                        Win32::SpecialSid(Win32::SpecialSid::LocalSystem).CastToInt();
    const bool inside = IsInWindowsDir(path);
    return system || inside;
}

bool IsInWindowsDir(const std::wstring& path)
{
    const std::wstring folder = Normalised(SystemFolder());
    return Utils::StartsWith(Normalised(path), folder);
}

std::wstring GetWritableDataDir()
{
    const std::wstring generic =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdWString();
    try {
        if (IsSystemAccountOrInWindowsDir(generic))
            return QDir::tempPath().toStdWString();
    } catch (const std::exception&) {
    }
    return generic;
}

}  // namespace Platform
