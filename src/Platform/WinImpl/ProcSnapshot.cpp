#include "Platform/WinImpl/ProcSnapshot.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "ESS/Throw.h"
#include "Platform/WinImpl/Win32/ToolHelp.h"

namespace Platform {

WinProcSnapshot::WinProcSnapshot(const std::string& procRoot)
{
    const std::string folder = procRoot + "/" + std::to_string(::getpid()) + "/task";
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        ESS_THROW(Win32::ToolHelpException, "Can't list the threads of " + folder);
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == 0)
            m_threads.push_back(static_cast<std::uint32_t>(id));
    }
    ::closedir(dir);
    std::sort(m_threads.begin(), m_threads.end());
}

}  // namespace Platform
