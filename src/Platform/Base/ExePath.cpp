#include "Platform/Base/ExePath.h"

#include <unistd.h>

#include <fstream>
#include <vector>

#include <QString>

namespace Platform {

std::wstring GetExePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return QString::fromLocal8Bit(buffer.data(), static_cast<int>(n)).toStdWString();
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring GetCommandLineExePath()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in)
        return {};
    std::string first;
    std::getline(in, first, '\0');
    if (first.empty())
        return {};
    return QString::fromLocal8Bit(first.data(), static_cast<int>(first.size())).toStdWString();
}

}  // namespace Platform
