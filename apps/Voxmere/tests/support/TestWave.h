#pragma once

#include <filesystem>
#include <vector>

namespace VoxmereTest {

// Writes samples as a 16-bit mono PCM wave file at 8000 Hz, as the program's players read it.
void WriteMonoWave8k(const std::filesystem::path& path, const std::vector<short>& samples);

}  // namespace VoxmereTest
