/*
 * Finds the full path of the module that holds this code. It asks dladdr which file holds the
 * address of GetModulePath, and if that fails it scans the process's map table for the mapping
 * containing that address. Then realpath resolves the name. Each failure is reported to the debug
 * output, and an empty result means the path could not be found.
 */
#include "VdiCommon/Win/AppInit.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ESS/Assert.h"
#include "Platform/WinImpl/DebugOutput.h"

namespace VdiCommon::AppPath {

namespace {

void Report(const char* fn, const char* text)
{
    // errno is read first so the later string building cannot replace it.
    const int code = errno;
    Platform::DebugOutput(std::string("NySharedUtils ") + fn + ": " + ", err " + text + ", LastError " +
                          "code: " + std::to_string(code) + ", msg: " + std::strerror(code) + "\n");
}

// The mapping that holds the address, from the process's map table.
std::string MappedFileOf(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        // Lines whose address range cannot be read, or does not hold the target, are skipped.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &from, &to) != 2 || target < from || target >= to)
            continue;
        const std::size_t slash = line.find('/');
        // The file name starts at the first '/'; a mapping without one has no file and gives an
        // empty name.
        return slash == std::string::npos ? std::string() : line.substr(slash);
    }
    return {};
}

std::string FindModulePath()
{
    const void* self = reinterpret_cast<const void*>(&GetModulePath);
    std::string name;
    Dl_info info{};
    if (::dladdr(self, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != 0) {
        name = info.dli_fname;
    } else {
        Report("GetCurDllModuleModern", "GetModuleHandleEx failed");
        name = MappedFileOf(self);
        if (name.empty())
            Report("GetCurDllModuleLegacy", "VirtualQuery failed");
    }
    if (name.empty())
        return {};
    char resolved[PATH_MAX];
    if (::realpath(name.c_str(), resolved) == nullptr)
        return {};
    return resolved;
}

}  // namespace

const std::string& GetModulePath()
{
    // Found once, on first call.
    static const std::string appPath = FindModulePath();
    ESS_ASSERT(!appPath.empty());
    return appPath;
}

}  // namespace VdiCommon::AppPath
