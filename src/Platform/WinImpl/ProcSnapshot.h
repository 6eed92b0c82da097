#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Utils/IBasicInterface.h"

namespace Platform {

// The threads of the current process at one moment.
class IProcSnapshot : public Utils::IBasicInterface {
public:
    virtual std::size_t ThreadCount() const = 0;
    virtual std::uint32_t ThreadId(std::size_t index) const = 0;
};

// Taken from the process file system's task list, in its order; a list that cannot be read
// throws Win32::ToolHelpException. procRoot is for tests.
class WinProcSnapshot final : public IProcSnapshot {
public:
    explicit WinProcSnapshot(const std::string& procRoot = "/proc");
    std::size_t ThreadCount() const override { return m_threads.size(); }
    std::uint32_t ThreadId(std::size_t index) const override { return m_threads.at(index); }

private:
    std::vector<std::uint32_t> m_threads;
};

}  // namespace Platform
