#include "Platform/WinImpl/Win32/HandleHolder.h"

#include "ESS/Assert.h"

namespace Win32 {

HandleHolder::HandleHolder(HANDLE h) : m_h(h)
{
    ESS_ASSERT(h);
}

HandleHolder::~HandleHolder()
{
    CloseHandleChecked(m_h, L"HandleHolder");
}

}  // namespace Win32
