#pragma once

#include <memory>
#include <string>

#include "Utils/CmdLineSplitter.h"

namespace Utils {

// The program's full path and its arguments split at a lone open separator ("{") or, taking
// precedence, a lone close separator ("}"). Recorded once by Init at the very start of start-up on
// the main thread, read-only afterwards from any thread, never destroyed.
// "prog a b { c d" gives main "prog a b", split-off "prog c d"; "prog c d } a b" the same.
class ExeName {
public:
    static void Init(int argc, const char* const* argv, const std::string& openSeparator,
                     const std::string& closeSeparator);
    // Asserts that Init has run.
    static const ExeName& Instance();
    // The record, or null before Init (for code that also runs outside a started program).
    static const ExeName* Find();

    int Argc() const { return m_argc; }
    char** Argv() const { return m_argv; }
    int SplitArgc() const { return m_splitArgc; }
    char** SplitArgv() const { return m_splitArgv; }
    const std::wstring& GetExeName() const { return m_exeName; }
    const std::string& GetExeNameRaw() const { return m_exeNameRaw; }

    // "    main[N]: a b \n    splitted[M]: c \nBinary: <path>\n"
    std::wstring Dump() const;

    ExeName(const ExeName&) = delete;
    ExeName& operator=(const ExeName&) = delete;

private:
    ExeName(int argc, const char* const* argv, const std::string& openSeparator, const std::string& closeSeparator);

    int m_argc = 0;
    char** m_argv = nullptr;
    int m_splitArgc = 0;
    char** m_splitArgv = nullptr;
    std::unique_ptr<CmdLineSplitter> m_splitter;
    std::wstring m_exeName;
    std::string m_exeNameRaw;
};

// The program path from argv[0]: argv[0] itself when it is absolute and exists, else the running
// module's path, else the canonical form of argv[0]; when that does not exist, the first element
// of the process's command line. Exposed for tests.
std::wstring ObtainExeName(const std::string& argv0);

// Whether an entry "debug.mode" lies in the program's folder: the recorded program's once Init has
// run, the running file's before that.
bool DebugModeMarkerExists();

}  // namespace Utils
