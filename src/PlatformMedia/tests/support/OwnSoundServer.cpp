#include "OwnSoundServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace PlatformMediaTest {

namespace {

int Run(const std::string& command)
{
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

template <class TCond>
bool WaitUntil(TCond cond, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

bool Running(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return false;
    char state = 0;
    if (FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
        if (std::fscanf(f, "%*d (%*[^)]) %c", &state) != 1)
            state = 0;
        std::fclose(f);
    }
    return state != 'Z';
}

OwnSoundServer::OwnSoundServer(const std::string& name, const std::vector<std::string>& modules,
                               const std::string& sink, const std::string& source)
{
    const char* tmp = std::getenv("VX_TEST_TMP");
    m_dir = std::string(tmp ? tmp : "/tmp") + "/" + name + "-" + std::to_string(::getpid());
    if (Run("command -v pulseaudio >/dev/null && command -v pactl >/dev/null") != 0)
        return;
    Run("mkdir -p '" + m_dir + "/home' && mkdir -p -m 700 '" + m_dir + "/rt'");
    std::string command = Env() + " pulseaudio --daemonize=yes --system=no -n --exit-idle-time=-1 --disallow-exit "
                                  "--use-pid-file=yes --log-target=file:" + m_dir + "/pulseaudio.log"
                                  " --load='module-native-protocol-unix auth-anonymous=1 socket=" + m_dir + "/native'";
    for (const std::string& module : modules)
        command += " --load='" + module + "'";
    Run(command + " </dev/null >/dev/null 2>&1");
    if (WaitUntil([&] { return Pactl("info"); }, 10000) && (sink.empty() || Pactl("set-default-sink " + sink)) &&
        (source.empty() || Pactl("set-default-source " + source)))
        m_server = "unix:" + m_dir + "/native";
}

OwnSoundServer::~OwnSoundServer()
{
    Kill(true);
    Run("rm -rf '" + m_dir + "'");
}

bool OwnSoundServer::Pactl(const std::string& args) const
{
    return Run(Env() + " pactl --server=unix:" + m_dir + "/native " + args + " >/dev/null 2>&1") == 0;
}

bool OwnSoundServer::Kill(bool waitForEnd) const
{
    FILE* file = std::fopen((m_dir + "/rt/pid").c_str(), "r");
    if (file == nullptr)
        return false;
    int pid = 0;
    const bool read = std::fscanf(file, "%d", &pid) == 1 && pid > 0;
    std::fclose(file);
    if (!read)
        return false;
    if (::kill(pid, SIGKILL) != 0)
        return false;
    return !waitForEnd || WaitUntil([&] { return !Running(pid); }, 10000);
}

std::string OwnSoundServer::Env() const
{
    return "env -u PULSE_SERVER HOME='" + m_dir + "/home' XDG_RUNTIME_DIR='" + m_dir + "/rt' PULSE_RUNTIME_PATH='" +
           m_dir + "/rt'";
}

}  // namespace PlatformMediaTest
