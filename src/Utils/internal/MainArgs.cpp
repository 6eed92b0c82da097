#include "Utils/internal/MainArgs.h"

#include "ESS/Assert.h"

namespace Utils::detail {

MainArgs SplitMainArgs(int argc, const char* const* argv, const std::string& openSeparator,
                       const std::string& closeSeparator)
{
    ESS_ASSERT(argc >= 1);
    bool hasClose = false;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] != nullptr && closeSeparator == argv[i])
            hasClose = true;
    }
    MainArgs args;
    args.m_splitter = std::make_unique<CmdLineSplitter>(argc, argv, hasClose ? closeSeparator : openSeparator);
    const CmdLineSplitter& s = *args.m_splitter;
    if (hasClose) {
        args.m_argc = s.RightArgc();
        args.m_argv = s.RightArgv();
        args.m_splitArgc = s.LeftArgc();
        args.m_splitArgv = s.LeftArgv();
    } else {
        args.m_argc = s.LeftArgc();
        args.m_argv = s.LeftArgv();
        args.m_splitArgc = s.RightArgc();
        args.m_splitArgv = s.RightArgv();
    }
    return args;
}

}  // namespace Utils::detail
