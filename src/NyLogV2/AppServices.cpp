#include "NyLogV2/AppServices.h"

#include "Platform/WinImpl/Shell.h"
#include "Utils/ExeName.h"

#include <mutex>

namespace NyLogV2::AppServices {

namespace {

struct Providers {
    std::mutex m_mutex;
    std::function<bool()> m_debugMode;
    std::function<void(const std::wstring&)> m_shellExecute;
    std::function<bool(const std::wstring&, const std::wstring&)> m_crashAttachment;
};

Providers& Get()
{
    static Providers* const providers = new Providers;
    return *providers;
}

template <class Fn>
Fn Copy(Fn Providers::*member)
{
    Providers& p = Get();
    std::lock_guard<std::mutex> lock(p.m_mutex);
    return p.*member;
}

template <class Fn>
void Set(Fn Providers::*member, Fn fn)
{
    Providers& p = Get();
    std::lock_guard<std::mutex> lock(p.m_mutex);
    p.*member = std::move(fn);
}

}  // namespace

bool IsDebugMode()
{
    if (const auto provider = Copy(&Providers::m_debugMode)) {
        return provider();
    }
    static const bool debugMode = Utils::DebugModeMarkerExists();
    return debugMode;
}

void SetDebugModeProvider(std::function<bool()> provider)
{
    Set(&Providers::m_debugMode, std::move(provider));
}

void ShellExecute(const std::wstring& path)
{
    if (const auto provider = Copy(&Providers::m_shellExecute)) {
        provider(path);
        return;
    }
    Platform::ShellExecute(path, std::wstring(), nullptr);
}

void SetShellExecuteProvider(std::function<void(const std::wstring&)> provider)
{
    Set(&Providers::m_shellExecute, std::move(provider));
}

bool AddCrashAttachment(const std::wstring& path, const std::wstring& name)
{
    if (const auto provider = Copy(&Providers::m_crashAttachment)) {
        return provider(path, name);
    }
    return false;
}

void SetCrashAttachmentProvider(std::function<bool(const std::wstring&, const std::wstring&)> provider)
{
    Set(&Providers::m_crashAttachment, std::move(provider));
}

}  // namespace NyLogV2::AppServices
