#include "Platform/WinImpl/WinExcept/FrameText.h"

#include <boost/stacktrace/frame.hpp>

namespace WinExcept {

std::string FramesText(void* const* frames, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = boost::stacktrace::frame(frames[i]).name();
        if (i != 0)
            text += '\n';
        text += name.empty() ? std::string("<undef>") : name;
    }
    return text;
}

}  // namespace WinExcept
