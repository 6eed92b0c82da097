#include "Platform/WinImpl/Win32/WriteFile.h"

#include <fcntl.h>

#include <cerrno>

#include "Platform/WinImpl/Win32/LastError.h"
#include "Utils/TextEncodings.h"

namespace Win32 {

WriteFile::WriteFile(const std::wstring& fileName)
{
    const std::string path = Utils::UnicodeToLocaleString(fileName);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SetLastErrorFromErrno(errno);
        m_h = InvalidHandle();
        return;
    }
    m_h = AdoptFd(fd);
}

}  // namespace Win32
