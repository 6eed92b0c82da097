#include "Utils/DebugLogFile.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <memory>
#include <mutex>

#include "ESS/Assert.h"
#include "Platform/Base/ExePath.h"
#include "Utils/ExeName.h"
#include "Utils/TextEncodings.h"
#include "Utils/TextFileWriter.h"
#include "Utils/WidenString.h"

namespace Utils {

namespace {

struct DebugLogFileState {
    std::unique_ptr<TextFileWriter> m_writer;
    std::unique_ptr<TextFileWriter::TimeFormatter> m_formatter;
};

// Process-wide and never destroyed, so lines written during static destruction still work.
struct DebugLogState {
    std::recursive_mutex m_mutex;  // a redirect may write a line itself
    std::function<void(const std::wstring&)> m_redirect;
    bool m_initialised = false;
};

DebugLogState& State()
{
    static auto* state = new DebugLogState;
    return *state;
}

DebugLogFileState* g_pFile = nullptr;

bool InitFileLocked(const std::wstring& path)
{
    ESS_ASSERT(g_pFile == 0);
    try {
        auto file = std::make_unique<DebugLogFileState>();
        file->m_writer = std::make_unique<TextFileWriter>(QString::fromStdWString(path), /*append=*/true,
                                                          /*flushEachLine=*/true, /*timePrefix=*/false, "UTF-8");
        file->m_formatter = std::make_unique<TextFileWriter::TimeFormatter>(/*shortVariant=*/false, 0);
        g_pFile = file.release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::wstring DefaultPath()
{
    // Before start-up recorded the program path (tests, foreign hosts) the module path serves.
    const ExeName* exeName = ExeName::Find();
    const std::wstring exe = exeName != nullptr ? exeName->GetExeName() : Platform::GetExePath();
    const QString stem = QFileInfo(QString::fromStdWString(exe)).completeBaseName();
    const QString name = QStringLiteral("debug_log_") + stem + QStringLiteral(".txt");
    return QDir(QDir::tempPath()).filePath(name).toStdWString();
}

}  // namespace

void WriteDebugLog(const std::wstring& text, bool withTime)
{
    DebugLogState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.m_mutex);
    if (state.m_redirect) {
        state.m_redirect(text);
        return;
    }
    if (!state.m_initialised) {
        state.m_initialised = true;
        InitFileLocked(DefaultPath());
    }
    if (g_pFile == nullptr)
        return;
    std::wstring line = text;
    if (withTime)
        line = g_pFile->m_formatter->Format(boost::posix_time::microsec_clock::local_time()) + L": " + text;
    g_pFile->m_writer->Write(QString::fromStdWString(line), /*newline=*/true);
}

void WriteDebugLogA(const std::string& text, bool withTime)
{
    WriteDebugLog(WidenString(text), withTime);
}

namespace DebugLogFile {

void SetRedirect(std::function<void(const std::wstring&)> fn)
{
    ESS_ASSERT(fn);
    DebugLogState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.m_mutex);
    state.m_redirect = std::move(fn);
}

bool InitFile(const std::wstring& path)
{
    DebugLogState& state = State();
    std::lock_guard<std::recursive_mutex> lock(state.m_mutex);
    state.m_initialised = true;
    return InitFileLocked(path);
}

}  // namespace DebugLogFile

}  // namespace Utils
