#include "Platform/WinImpl/StackTrace.h"

#include <mutex>

#include <boost/stacktrace.hpp>

namespace Platform {

void GetStackTrace(std::string& out)
{
    out.clear();
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);

    // Frames of the capture itself come first; they end with the line of this function.
    bool skipping = true;
    for (const boost::stacktrace::frame& frame : boost::stacktrace::stacktrace()) {
        std::string name = frame.name();
        std::string line = (name.empty() ? std::string("<undefined>") : name) + "\n";
        if (skipping) {
            if (line.size() >= 23 && line.find("Platform::GetStackTrace") != std::string::npos)
                skipping = false;
            continue;
        }
        out += line;
    }
}

}  // namespace Platform
