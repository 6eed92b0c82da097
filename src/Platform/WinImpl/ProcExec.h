#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Utils/IBasicInterface.h"

namespace Platform {

// A started child process. Releasing the last owner leaves the child running.
class IProcExec : public Utils::IBasicInterface {
public:
    // True when the child ended within timeoutMs (-1: no limit, 0: a poll).
    virtual bool Wait(const int& timeoutMs) = 0;
    // Kills the child; empty on success, else the error's text.
    virtual std::wstring Terminate() = 0;
};

struct ExecProcessResult {
    std::wstring error;  // empty on success
    std::shared_ptr<IProcExec> process;
    std::int64_t pid = 0;
};

// Starts program (an existing file; no search) with the arguments, in the caller's environment and
// folder, with no descriptor of the caller. A failed start gives the error text and no process.
ExecProcessResult ExecProcess(const std::wstring& program, const std::vector<std::wstring>& args);

}  // namespace Platform
