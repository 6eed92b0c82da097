#include "NyLogV2/AppServices.h"

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Utils/DebugLogFile.h"
#include "Utils/ExeName.h"

#include <filesystem>
#include <iostream>
#include <mutex>

namespace NyLogV2::AppServices {

namespace {

struct Providers {
    std::mutex m_mutex;
    std::function<bool()> m_debugMode;
    std::function<void(const std::string&, const std::string&)> m_messageBox;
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

bool DebugModeFileExists()
{
    std::error_code ec;
    std::filesystem::path exe;
    if (const Utils::ExeName* name = Utils::ExeName::Find()) {
        exe = name->GetExeName();
    } else {
        exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    return !exe.empty() && std::filesystem::exists(exe.parent_path() / "debug.mode", ec);
}

}  // namespace

bool IsDebugMode()
{
    if (const auto provider = Copy(&Providers::m_debugMode)) {
        return provider();
    }
    static const bool debugMode = DebugModeFileExists();
    return debugMode;
}

void SetDebugModeProvider(std::function<bool()> provider)
{
    Set(&Providers::m_debugMode, std::move(provider));
}

void ShowMessageBox(const std::string& text, const std::string& caption)
{
    if (const auto provider = Copy(&Providers::m_messageBox)) {
        provider(text, caption);
        return;
    }
    // No desktop here: a modal box would only stall every logging thread.
    std::cerr << caption << ": " << text << std::endl;
    Utils::WriteDebugLogA(caption + ": " + text, true);
}

void SetMessageBoxProvider(std::function<void(const std::string&, const std::string&)> provider)
{
    Set(&Providers::m_messageBox, std::move(provider));
}

void ShellExecute(const std::wstring& path)
{
    if (const auto provider = Copy(&Providers::m_shellExecute)) {
        provider(path);
        return;
    }
    LogRoot::RootLog().Add(TagError, "ShellExecuteExW completed with error: {}", "no graphical session");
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
