#pragma once

#include <memory>
#include <string>

#include "Utils/CmdLineSplitter.h"

namespace Utils::detail {

// The program's arguments split for its main function: at the close separator when any argument
// is one (main = what follows it), else at the open separator (main = what precedes it).
struct MainArgs {
    std::unique_ptr<CmdLineSplitter> m_splitter;
    int m_argc = 0;
    char** m_argv = nullptr;
    int m_splitArgc = 0;
    char** m_splitArgv = nullptr;
};

MainArgs SplitMainArgs(int argc, const char* const* argv, const std::string& openSeparator,
                       const std::string& closeSeparator);

}  // namespace Utils::detail
