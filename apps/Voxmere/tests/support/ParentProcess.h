#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VoxmereTest {

// A process that stands for the plug-in's host: it lives until it is killed.
class ParentProcess {
public:
    ParentProcess() : m_pid(::fork())
    {
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~ParentProcess() { Kill(); }
    ParentProcess(const ParentProcess&) = delete;
    ParentProcess& operator=(const ParentProcess&) = delete;

    void Kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    int Pid() const { return m_pid; }

private:
    pid_t m_pid;
};

}  // namespace VoxmereTest
