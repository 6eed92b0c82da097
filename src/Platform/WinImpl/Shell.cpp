#include "Platform/WinImpl/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "Platform/WinImpl/Win32/LastError.h"
#include "Utils/DebugLogFile.h"
#include "Utils/TextEncodings.h"

extern char** environ;

namespace Platform {

namespace {

constexpr int kAnswerOk = 1;

std::mutex g_hookMutex;
std::function<int(const std::string&, const std::string&)> g_messageBoxHook;

bool HasGraphicalSession()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return true;
    }
    return false;
}

void ReportFailure(const std::wstring& text, std::wstring* error)
{
    Utils::WriteDebugLog(L"ShellExecuteExW completed with error: " + text, /*withTime=*/true);
    if (error != nullptr)
        *error = text;
}

}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption)
{
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_messageBoxHook)
            return g_messageBoxHook(text, caption);
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    Utils::WriteDebugLogA(caption + ": " + text, /*withTime=*/true);
    return kAnswerOk;
}

bool ShellExecute(const std::wstring& path, const std::wstring& /*parameters*/, std::wstring* error)
{
    if (!HasGraphicalSession()) {
        ReportFailure(L"no graphical session\r\n", error);
        return false;
    }
    const std::string file = Utils::UnicodeToLocaleString(path);
    const std::string directory = Utils::UnicodeToLocaleString(detail::ShellWorkingDirectory(path));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    // The handler must not inherit this process's descriptors (listening sockets among them).
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const char* argv[] = {"xdg-open", file.c_str(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ReportFailure(Win32::GetErrorText(Win32::ErrnoToError(rc)), error);
        return false;
    }
    // The opener may run as long as the document is open; reap it without waiting here.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

namespace detail {

void SetMessageBoxHookForTest(std::function<int(const std::string&, const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_messageBoxHook = std::move(hook);
}

std::wstring ShellWorkingDirectory(const std::wstring& path)
{
    return boost::filesystem::path(path).parent_path().wstring();
}

}  // namespace detail

}  // namespace Platform
