#include "AppUtils/AppPaths.h"

#include "Platform/WinImpl/WritableDataDir.h"
#include "Utils/TextEncodings.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <chrono>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace AppUtils {

namespace {

constexpr int kCreateAttempts = 3;
constexpr std::chrono::milliseconds kCreateRetryPause{50};

std::filesystem::path Join(const std::filesystem::path& base, const std::filesystem::path& element)
{
    return element.empty() ? base : base / element;
}

// The path as the path library writes itself on a stream: quoted, '&' escaping.
std::string QuotedPath(const std::filesystem::path& path)
{
    std::ostringstream out;
    out << std::quoted(path.string(), '"', '&');
    return out.str();
}

}  // namespace

std::wstring MakeSafeName(const std::wstring& name)
{
    std::wstring safe;
    for (wchar_t ch : name) {
        if (ch == L' ' || (ch >= L'0' && ch <= L'9') || (ch >= L'A' && ch <= L'Z') || (ch >= L'a' && ch <= L'z'))
            safe += ch;
    }
    return safe;
}

void CreatePath(const std::filesystem::path& path, bool throwOnFailure)
{
    if (path.empty())
        throw std::runtime_error("Path is empty.");
    for (int attempt = 1; attempt <= kCreateAttempts; ++attempt) {
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(path, ec);
        if (!ec && status.type() != std::filesystem::file_type::none &&
            status.type() != std::filesystem::file_type::not_found)
            return;
        ec.clear();
        std::filesystem::create_directories(path, ec);
        if (!ec)
            return;
        if (throwOnFailure && attempt == kCreateAttempts)
            throw std::runtime_error(fmt::format("Unable to create path {} with error {} \"{}\"", QuotedPath(path),
                                                 ec.value(), ec.message()));
        if (attempt < kCreateAttempts)
            std::this_thread::sleep_for(kCreateRetryPause);
    }
}

AppPaths::AppPaths(const std::wstring& companyName, const std::wstring& appName, const std::wstring& appDataName,
                   KelbryAppMode mode, const std::filesystem::path& relativePath)
    : m_mode(mode), m_relativePath(relativePath)
{
    const std::wstring userFolder = Platform::GetWritableDataDir();
    if (userFolder.empty())
        throw std::runtime_error("Unable to obtain user's path");
    const bool throwOnFailure = !IsVdiMode(mode);

    m_companyName = MakeSafeName(companyName);
    std::filesystem::path folder = Join(userFolder, m_companyName);
    CreatePath(folder, throwOnFailure);

    m_appName = MakeSafeName(appName);
    m_appDataName = MakeSafeName(appDataName);
    if (m_appName != m_appDataName) {
        folder = Join(folder, m_appName);
        CreatePath(folder, throwOnFailure);
    }

    if (appDataName.size() > 1 && appDataName[0] == L':') {
        m_dataPath = std::filesystem::path(appDataName.substr(1));
        m_appDataName = m_dataPath.filename().wstring();
    } else {
        m_dataPath = Join(folder, m_appDataName);
    }
    CreatePath(m_dataPath, throwOnFailure);

    switch (mode) {
    case KelbryAppMode::Bridge:
        CreatePath(GetBridgePath(), throwOnFailure);
        break;
    case KelbryAppMode::VdiModule:
        CreatePath(GetVdiModulePath(), throwOnFailure);
        break;
    case KelbryAppMode::VdiModuleQuorrel:
        CreatePath(GetVdiModuleQuorrelPath(), throwOnFailure);
        break;
    default:
        break;
    }
}

std::filesystem::path AppPaths::GetReportPath() const
{
    switch (m_mode) {
    case KelbryAppMode::Softphone:
        return m_dataPath;
    case KelbryAppMode::Bridge:
        return GetBridgePath();
    case KelbryAppMode::VdiModule:
        return GetVdiModulePath();
    case KelbryAppMode::VdiModuleQuorrel:
        return GetVdiModuleQuorrelPath();
    }
    throw std::runtime_error("Incorrect running mode.");
}

std::filesystem::path AppPaths::GetBridgePath() const
{
    return Join(m_dataPath / "Bridge", m_relativePath);
}

std::filesystem::path AppPaths::GetVdiModulePath() const
{
    return Join(m_dataPath / "NyTvVdiModule", m_relativePath);
}

std::filesystem::path AppPaths::GetVdiModuleQuorrelPath() const
{
    return Join(m_dataPath / "NyAppVdiModule", m_relativePath);
}

std::filesystem::path AppPaths::GetCrashReportsPath() const
{
    return m_dataPath / "CrashReports";
}

std::filesystem::path AppPaths::GetVdiModuleCrashReportsPath() const
{
    return GetVdiModulePath() / "CrashReports";
}

std::filesystem::path AppPaths::GetVdiModuleQuorrelCrashReportsPath() const
{
    return GetVdiModuleQuorrelPath() / "CrashReports";
}

std::wstring AppPaths::Describe() const
{
    const std::filesystem::path report = GetReportPath();
    return fmt::format(L"mode: {}\ncompanyName: {}\nappName: {}\nappDataName: {}\ndataPath: {}\nreportPath: {}\n",
                       Utils::LocaleStringToUnicode(ToString(m_mode)), m_companyName, m_appName, m_appDataName,
                       report.wstring(), (report / "CrashReports").wstring());
}

}  // namespace AppUtils
