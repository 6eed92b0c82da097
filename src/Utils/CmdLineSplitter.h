#pragma once

#include <string>
#include <vector>

namespace Utils {

// Splits a program's arguments at one separator argument into a left and a right side. Both sides
// start with argv[0] and are complete argc/argv pairs (argv closed by a null pointer) that stay
// valid while the splitter lives. Not copyable: the pointers refer to its own strings.
class CmdLineSplitter {
public:
    // argc >= 1, at most one separator (both fatal assertions otherwise).
    CmdLineSplitter(int argc, const char* const* argv, std::string separator);
    CmdLineSplitter(const CmdLineSplitter&) = delete;
    CmdLineSplitter& operator=(const CmdLineSplitter&) = delete;

    int LeftArgc() const { return static_cast<int>(m_left.size()); }
    char** LeftArgv() const { return const_cast<char**>(m_leftArgv.data()); }
    int RightArgc() const { return static_cast<int>(m_right.size()); }
    char** RightArgv() const { return const_cast<char**>(m_rightArgv.data()); }

private:
    static void FillPointers(const std::vector<std::string>& list, std::vector<const char*>& argv);

    std::vector<std::string> m_left;
    std::vector<const char*> m_leftArgv;
    std::vector<std::string> m_right;
    std::vector<const char*> m_rightArgv;
};

}  // namespace Utils
