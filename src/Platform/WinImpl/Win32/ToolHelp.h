#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ESS/Exception.h"

namespace Win32 {

class ToolHelpException : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// One process of a snapshot.
struct ProcessEntry {
    std::uint32_t m_processId = 0;
    std::uint32_t m_parentProcessId = 0;
    std::wstring m_exeFile;  // the process's command name
};

using ProcessList = std::vector<ProcessEntry>;

namespace ToolHelp {

constexpr std::uint32_t kSnapProcess = 2;
constexpr std::uint32_t kSnapThread = 4;

// The processes of the whole system at the moment it is taken (from the process file system).
// Not copyable.
class Snapshot {
public:
    // Raises ToolHelpException "ToolHelpException" when no snapshot can be taken.
    Snapshot(std::uint32_t flags, std::uint32_t processId);
    // The same over another process file system root (tests).
    Snapshot(std::uint32_t flags, std::uint32_t processId, const std::string& procRoot);
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // The processes in the snapshot's order, built on the first call (processes that ended since
    // the snapshot are left out); raises ToolHelpException when not even one can be read.
    const ProcessList& Processes();

private:
    std::string m_root;
    std::vector<std::uint32_t> m_ids;
    bool m_built = false;
    ProcessList m_processes;
};

}  // namespace ToolHelp

}  // namespace Win32
