#include "Platform/WinImpl/Win32/ApiStrInOut.h"

#include "ESS/Throw.h"

namespace Win32 {

std::wstring ApiStrInOut::GetResult() const
{
    if (m_length > m_buffer.size())
        ESS_THROW_MSG(L"ApiStrInOut bad output string size");
    return m_buffer.substr(0, m_length);
}

}  // namespace Win32
