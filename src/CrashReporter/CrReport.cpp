/*
 * Writes the text crash report and picks its file name. MakeReportPath makes the folder and
 * returns the first free time-stamped name; WriteReport opens that file through ReportWriter and
 * writes fixed sections in order, then one section per attachment.
 */
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "AppUtils/AppBuildInfo.h"
#include "CrashReporter/CrHook.h"
#include "ESS/BaseException.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Platform/WinImpl/Win32/SystemInfo.h"
#include "Utils/FileSystem.h"
#include "Utils/TextEncodings.h"
#include "Utils/WidenString.h"

namespace CrashReporter {

namespace {

std::string LocalTime(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    // strftime gives 0 when the text does not fit in 64 bytes, and the result is then empty.
    const std::size_t n = std::strftime(text, sizeof(text), format, &local);
    return std::string(text, n);
}

// Plain file output: the writer runs inside the fault handler, maybe on a thread that faulted
// while holding one of Qt's object locks, which a Qt stream would take again.
class ReportWriter {
public:
    explicit ReportWriter(const std::wstring& path)
        : m_file(std::filesystem::path(path), std::ios::binary | std::ios::trunc)
    {
        if (!m_file)
            throw std::runtime_error("Can't open file " + Utils::UnicodeToUtf8(path));
        // The UTF-8 byte-order mark goes first; a file that cannot be opened raises before
        // anything is written.
        m_file << "\xEF\xBB\xBF";
    }

    void Section(const std::string& key, const std::wstring& value)
    {
        Line("[cr-section-" + key + "]");
        // A value of several lines: each of its lines ends like every other line of the file.
        const std::string text = Utils::UnicodeToUtf8(value);
        std::string::size_type begin = 0;
        for (;;) {
            const std::string::size_type end = text.find('\n', begin);
            // Example: "a\r\nb" becomes the lines "[cr-section-k]", "a", "b" and an empty line,
            // each ended with CR LF; a value without newlines gives three lines.
            std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (end != std::string::npos && !line.empty() && line.back() == '\r')
                line.pop_back();
            Line(line);
            if (end == std::string::npos)
                break;
            begin = end + 1;
        }
        Line(std::string());
    }

private:
    void Line(const std::string& text)
    {
        m_file << text << "\r\n";
        // Flushed after every line, so a process ended in the middle of a report still leaves the
        // lines written so far.
        m_file.flush();
    }

    std::ofstream m_file;
};

}  // namespace

std::wstring MakeReportPath(const std::wstring& folder)
{
    const std::filesystem::path dir(folder);
    if (!Utils::EnsureDirectory(dir))
        Halt("Assertion");
    const std::string name = "crash-" + LocalTime("%y%m%d-%H%M%S");
    for (unsigned n = 0;; ++n) {
        // The first free name wins: when "crash-<time>.crash" is taken, "crash-<time>-1.crash" is
        // tried next, and so on.
        const std::string file = n == 0 ? name + ".crash" : name + "-" + std::to_string(n) + ".crash";
        const std::filesystem::path candidate = dir / file;
        // Only a path reported as not_found counts as free; this throwing form of status raises on
        // other errors.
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
    // The build link section is written only when one is known.
    if (!url.empty())
        report.Section("jenkins", Utils::WidenString(url));
    report.Section("os-version", Platform::GetOsVersion().m_osName);
    report.Section("thread", Utils::WidenString(ESS::CurrentThreadText()));
    report.Section("text-brief", info.m_brief);
    report.Section("text", info.m_description);
    if (!extraInfo.empty())
        report.Section("extra-info", extraInfo);
    report.Section("user", Platform::GetUserName(false) + L"@" + Platform::GetComputerName());
    // Attachments follow in the order they were added; the exit callback adds the dump last.
    for (const auto& [file, name] : attachments)
        report.Section("attach-" + name, file);
}

}  // namespace CrashReporter
