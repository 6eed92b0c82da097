#pragma once

#include <string>

namespace VoxmereTest {

// One command to the virtual devices of a program started with VX_VIRTUAL_AUDIO_CTL=path, sent
// as another program sends it; the answer ("ok", "error: ..." or the state), empty when none
// came within 5 s.
std::string VirtualAudioControl(const std::string& path, const std::string& command);

}  // namespace VoxmereTest
