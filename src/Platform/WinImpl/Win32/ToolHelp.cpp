#include "Platform/WinImpl/Win32/ToolHelp.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ESS/Throw.h"
#include "Utils/TextEncodings.h"

namespace Win32::ToolHelp {

namespace {

bool IsNumber(const char* s)
{
    if (*s == '\0')
        return false;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9')
            return false;
    }
    return true;
}

// "pid (comm) state ppid ...": the command may hold blanks and parentheses, so the fields after
// it are found from the last ")".
bool ReadEntry(const std::string& root, std::uint32_t pid, ProcessEntry& entry)
{
    std::ifstream in(root + "/" + std::to_string(pid) + "/stat");
    // A process that ends between the open and the read fails the read (ESRCH): the stream's
    // extraction takes that as a failure, where reading its buffer directly would throw. Read to a
    // NUL, which the file never holds, so that a name with a line break stays whole.
    std::string stat;
    if (!std::getline(in, stat, '\0'))
        return false;
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    const std::string rest = stat.substr(close + 1);
    char state = 0;
    unsigned long ppid = 0;
    if (std::sscanf(rest.c_str(), " %c %lu", &state, &ppid) != 2)
        return false;
    entry.m_processId = pid;
    entry.m_parentProcessId = static_cast<std::uint32_t>(ppid);
    entry.m_exeFile = Utils::LocaleStringToUnicode(stat.substr(open + 1, close - open - 1));
    return true;
}

}  // namespace

Snapshot::Snapshot(std::uint32_t flags, std::uint32_t processId) : Snapshot(flags, processId, "/proc")
{
}

Snapshot::Snapshot(std::uint32_t /*flags*/, std::uint32_t /*processId*/, const std::string& procRoot)
    : m_root(procRoot)
{
    DIR* dir = ::opendir(procRoot.c_str());
    if (dir == nullptr)
        ESS_THROW(ToolHelpException, L"ToolHelpException");
    while (const dirent* e = ::readdir(dir)) {
        if (IsNumber(e->d_name))
            m_ids.push_back(static_cast<std::uint32_t>(std::strtoul(e->d_name, nullptr, 10)));
    }
    ::closedir(dir);
}

const ProcessList& Snapshot::Processes()
{
    if (m_built)
        return m_processes;
    for (std::uint32_t id : m_ids) {
        ProcessEntry entry;
        if (ReadEntry(m_root, id, entry))
            m_processes.push_back(entry);
    }
    if (m_processes.empty())
        ESS_THROW(ToolHelpException, L"ToolHelpException");
    m_built = true;
    return m_processes;
}

}  // namespace Win32::ToolHelp
