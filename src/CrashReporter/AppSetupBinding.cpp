/*
 * Connects the application set-up and logging to this crash reporter: the set-up's crash-hook
 * calls reach InstallHook through a SetupHandler that copies its parameters into HookParams, and
 * logging's attachments reach AddAttachment with their names turned to UTF-8.
 */
#include "CrashReporter/AppSetupBinding.h"

#include "CrashReporter/CrHook.h"
#include "KelbryAppSetup/CrashHook.h"
#include "NyLogV2/AppServices.h"
#include "Utils/TextEncodings.h"

namespace CrashReporter {

namespace {

class SetupHandler : public KelbryAppSetup::ICrashHandler {
public:
    bool IsHookInstalled() const override { return CrashReporter::IsHookInstalled(); }

    void InstallHook(const KelbryAppSetup::CrashHookParams& params) override
    {
        HookParams hook;
        hook.m_reportFolder = params.m_reportFolder.wstring();
        hook.m_fullDump = params.m_fullDump;
        hook.m_errorMode = params.m_errorMode;
        hook.m_mode.FromInt(NyMeta::EnumValue{params.m_mode}, /*throwOnError=*/true);
        CrashReporter::InstallHook(hook);
    }
};

}  // namespace

void BindToAppSetup()
{
    // Built on the first call and never deleted, so any later call hands the set-up the same
    // handler.
    static SetupHandler* const handler = new SetupHandler;
    KelbryAppSetup::SetCrashHandler(handler);
    NyLogV2::AppServices::SetCrashAttachmentProvider(
        [](const std::wstring& path, const std::wstring& name) { return AddAttachment(path, Utils::UnicodeToUtf8(name)); });
}

}  // namespace CrashReporter
