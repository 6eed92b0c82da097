#pragma once

#include <cstddef>
#include <string>

namespace WinExcept {

// One line per frame, the frame's symbol name or "<undef>", joined by "\n" (none after the
// last); no address, no frame skipped.
std::string FramesText(void* const* frames, std::size_t count);

}  // namespace WinExcept
