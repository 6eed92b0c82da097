#include "Utils/CmdLineSplitter.h"

#include "ESS/Assert.h"

namespace Utils {

CmdLineSplitter::CmdLineSplitter(int argc, const char* const* argv, std::string separator)
{
    ESS_ASSERT(argc >= 1);
    const std::string program = argv[0] != nullptr ? argv[0] : "";
    m_left.push_back(program);
    m_right.push_back(program);
    bool leftSide = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] != nullptr ? argv[i] : "";
        if (arg == separator) {
            ESS_ASSERT(leftSide);
            leftSide = false;
            continue;
        }
        (leftSide ? m_left : m_right).push_back(arg);
    }
    FillPointers(m_left, m_leftArgv);
    FillPointers(m_right, m_rightArgv);
}

void CmdLineSplitter::FillPointers(const std::vector<std::string>& list, std::vector<const char*>& argv)
{
    argv.clear();
    argv.reserve(list.size() + 1);
    for (const std::string& s : list)
        argv.push_back(s.c_str());
    argv.push_back(nullptr);
}

}  // namespace Utils
