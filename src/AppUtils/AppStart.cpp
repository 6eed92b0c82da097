#include "AppUtils/AppStart.h"

#include "AppUtils/AppExceptionHook.h"
#include "AppUtils/HardwareNoteLog.h"
#include "AppUtils/QtMsgHook.h"
#include "AppUtils/internal/StartLogNodes.h"
#include "NyLogV2/AppServices.h"
#include "NyLogV2/StandardTags.h"
#include "Platform/WinImpl/Console.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Utils/DebugLogFile.h"
#include "Utils/DelayInit.h"
#include "Utils/ExeName.h"
#include "Utils/QtMsgHandler.h"
#include "Utils/TextEncodings.h"

#include <QByteArray>
#include <QTextCodec>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace AppUtils {

namespace {

class VirtDest final : public Utils::IVirtualDestroy {
public:
    VirtDest() : m_qtHook(&QtMsgHook) {}

private:
    // Destroyed in reverse: the Qt hook leaves the chain first, then the error hook.
    AppExceptionHook m_exceptionHook;
    HardwareNoteLog m_hardwareNotes;
    Utils::QtMsgHandler m_qtHook;
};

bool g_debugModeKnown = false;
bool g_debugModeValue = false;

// Narrow text is UTF-8 on this platform unless the environment names another codec; without
// this, a shell with no locale makes Qt fall back to ASCII for argv and every narrow message.
void SetLocaleCodec()
{
    const QByteArray name = qgetenv("VX_LOCALE_CODEC");
    QTextCodec* codec = QTextCodec::codecForName(name.isEmpty() ? QByteArray("UTF-8") : name);
    if (codec != nullptr)
        QTextCodec::setCodecForLocale(codec);
}

void SetupMacEnvironment()
{
    if (Platform::GetOsVersion().m_osType != Platform::kOsMac)
        return;
    const std::filesystem::path exeFolder =
        std::filesystem::path(Utils::ExeName::Instance().GetExeName()).parent_path();
    const std::string frameworks = (exeFolder.parent_path() / "Frameworks").string();
    const char* pCurrent = std::getenv("DYLD_LIBRARY_PATH");
    std::string value = pCurrent != nullptr ? pCurrent : "";
    if (value.find(frameworks) != std::string::npos)
        return;
    value += (value.empty() ? "" : ":") + frameworks;
    qputenv("DYLD_LIBRARY_PATH", QByteArray::fromStdString(value));
    Utils::WriteDebugLogA("DYLD_LIBRARY_PATH=" + value, false);
}

void PrintStartBanner()
{
    Utils::WriteDebugLogA("", false);
    Utils::WriteDebugLogA(std::string(36, '-'), false);
    Utils::WriteDebugLogA("", false);
    Utils::WriteDebugLogA(" Started...", true);
    Utils::WriteDebugLog(L"ARGS:\n" + Utils::ExeName::Instance().Dump(), false);
    Utils::WriteDebugLogA("", false);
}

bool DebugModeMarkerExists()
{
    const std::filesystem::path exe(Utils::ExeName::Instance().GetExeName());
    const std::filesystem::path marker(Utils::UnicodeToLocaleString(exe.parent_path().wstring()) + "/" + "debug.mode");
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(marker, ec);
    return !ec && status.type() != std::filesystem::file_type::none &&
           status.type() != std::filesystem::file_type::not_found;
}

}  // namespace

bool g_suppressDebugConsole = false;

bool IsDebugMode()
{
    if (g_debugModeKnown)
        return g_debugModeValue;
    g_debugModeValue = DebugModeMarkerExists();
    if (g_debugModeValue && !g_suppressDebugConsole)
        Platform::EnsureConsole();
    g_debugModeKnown = true;
    return g_debugModeValue;
}

std::unique_ptr<Utils::IVirtualDestroy> AppStartWithAsyncDest(int argc, const char* const* argv)
{
    SetLocaleCodec();
    Utils::ExeName::Init(argc, argv, "{", "}");
    // Logging asks the framework whether it runs in debug mode (its delayed initialiser below).
    NyLogV2::AppServices::SetDebugModeProvider(&IsDebugMode);
    detail::LoadingLogNode().Add(NyLogV2::TagInfo, "main()");
    SetupMacEnvironment();
    qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(-1));
    Utils::DelayInitHost::Instance().DoInit();
    auto start = std::make_unique<VirtDest>();
    PrintStartBanner();
    return start;
}

}  // namespace AppUtils
