#include "NyLogV2/Output/LogCoutOutput.h"

#include <iostream>

namespace NyLogV2 {

void LogCoutOutput::Write(const std::wstring& text)
{
    std::wcout << text << std::endl;
}

}  // namespace NyLogV2
