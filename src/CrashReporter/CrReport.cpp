#include <ctime>
#include <filesystem>
#include <string>

#include <QString>

#include "AppUtils/AppBuildInfo.h"
#include "CrashReporter/CrHook.h"
#include "ESS/BaseException.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/Win32/SystemInfo.h"
#include "Utils/FileSystem.h"
#include "Utils/TextFileWriter.h"
#include "Utils/WidenString.h"

namespace CrashReporter {

namespace {

std::string LocalTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, n);
}

class ReportWriter {
public:
    explicit ReportWriter(const std::wstring& path)
        : m_writer(QString::fromStdWString(path), false, false, false, "utf-8")
    {
    }

    void Section(const std::string& key, const std::wstring& value)
    {
        m_writer.Write(QString::fromStdString("[cr-section-" + key + "]"), true);
        // A value of several lines: each of its lines ends like every other line of the file.
        QString text = QString::fromStdWString(value);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        for (const QString& line : text.split(QLatin1Char('\n')))
            m_writer.Write(line, true);
        m_writer.Write(QString(), true);
    }

private:
    Utils::TextFileWriter m_writer;
};

}  // namespace

std::wstring MakeReportPath(const std::wstring& folder)
{
    const std::filesystem::path dir(folder);
    if (!Utils::EnsureDirectory(dir))
        Halt("Assertion");
    const std::string name = "crash-" + LocalTime("%y%m%d-%H%M%S");
    for (unsigned n = 0;; ++n) {
        const std::string file = n == 0 ? name + ".crash" : name + "-" + std::to_string(n) + ".crash";
        const std::filesystem::path candidate = dir / file;
        if (std::filesystem::status(candidate).type() == std::filesystem::file_type::not_found)
            return candidate.wstring();
    }
}

void WriteReport(const std::wstring& path, const Attachments& attachments, const std::wstring& extraInfo,
                 const Platform::ExitInformation& info)
{
    const AppUtils::AppBuildInfo build;
    ReportWriter report(path);
    report.Section("date-time", Utils::WidenString(LocalTime("%Y-%m-%d %H:%M:%S")));
    report.Section("build-info", Utils::WidenString(build.GetFullInfo(true)));
    report.Section("version", Utils::WidenString(build.GetVersion()));
    const std::string url = build.GetBuildUrl();
    if (!url.empty())
        report.Section("jenkins", Utils::WidenString(url));
    report.Section("os-version", Platform::GetOsVersion().m_osName);
    report.Section("thread", Utils::WidenString(ESS::CurrentThreadText()));
    report.Section("text-brief", info.m_brief);
    report.Section("text", info.m_description);
    if (!extraInfo.empty())
        report.Section("extra-info", extraInfo);
    report.Section("user", Platform::GetUserName(false) + L"@" + Platform::GetComputerName());
    for (const auto& [file, name] : attachments)
        report.Section("attach-" + name, file);
}

}  // namespace CrashReporter
