#include "NyLogV2/Output/LogCoutOutput.h"

#include "Utils/TextEncodings.h"

#include <iostream>

namespace NyLogV2 {

void LogCoutOutput::Write(const std::wstring& text)
{
    // UTF-8 through the narrow stream: the first wide write would switch the C standard output
    // to wide orientation here, and every narrow line of the program printed after it would be
    // lost.
    std::cout << Utils::UnicodeToUtf8(text) << std::endl;
}

}  // namespace NyLogV2
