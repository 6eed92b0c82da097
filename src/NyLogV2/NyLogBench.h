#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace NyLogV2 {

// The logging benchmark: records per second of one profile; its directions replace the root's.
enum class LoadMode : std::uint32_t { CharFormat = 0, CharStr = 1, WCharStr = 2 };

struct Profile {
    std::uint32_t m_nonActive;  // 0: the node lets levels 1..16 through; else only level 1
    std::uint32_t m_device;     // 0: a log file in the temporary folder; else DevNull
    std::uint32_t m_formatter;  // 0: the CSV formatter; else NullFormatter
    std::uint32_t m_loadMode;   // a LoadMode
    std::uint32_t m_count;
};

// "CharFormat", "CharStr", "WCharStr"; anything else throws ESS::NoReturnException.
std::string LoadModeToStr(std::uint32_t mode);
// "active for load CharFormat; dev file; fmt csv"
std::string ProfileToStr(const Profile& profile);
// The result line of a run that took elapsedMs: "<rate> rec/sec for profile '<text>'; elapsed
// <ms> ms", the rate in thousands ("1.00K", "131.07K", "1.00M"), or below 100 ms
// "Too fast for profile '<text>'".
std::string ResultText(const Profile& profile, std::uint32_t elapsedMs);
// Runs the profile; "<rate> rec/sec for profile '<text>'; elapsed <ms> ms" or
// "Too fast for profile '<text>'".
std::string RunProfile(const Profile& profile);

// App item "NyLogBenchV2": the six fixed profiles, one line each on the standard output.
int NyLogBenchItem(const std::vector<std::string>& params);
// App item "NyLogBenchLoopV2": wide messages into the CSV formatter and DevNull; the count is
// the only parameter (4294967295 without it). A non-number throws BadLexicalCast.
int NyLogBenchLoopItem(const std::vector<std::string>& params);

}  // namespace NyLogV2
