#pragma once

#include <cstdint>
#include <filesystem>

namespace KelbryAppSetup {

// What the crash handler is installed with.
struct CrashHookParams {
    bool m_flag = false;
    std::filesystem::path m_reportFolder;
    bool m_fullDump = false;
    std::uint32_t m_word = 0;
    bool m_errorMode = false;
    int m_mode = 1;  // 0 "Off", 1 "Internal", 2 "Procdump"
};

// The process's crash handler as the start-up sees it. The crash-reporter library registers its
// own at start-up; until one is registered, no crash handler is available.
class ICrashHandler {
public:
    virtual ~ICrashHandler() = default;
    virtual bool IsHookInstalled() const = 0;
    virtual void InstallHook(const CrashHookParams& params) = 0;
};

// Registers the handler (kept, not owned); null takes it away again.
void SetCrashHandler(ICrashHandler* pHandler);

// Turns the crash handler on once, from the configuration ("VdiCrashHookEnabled",
// "FullCrashDump"), with the reports going to the mode's crash-report folder / full version.
// Logs on the root node what it did ("installed", "already setup", "disabled by config", or that
// no crash handler is available). Needs the configuration and the application set-up.
void InstallCrashHook();

}  // namespace KelbryAppSetup
