#pragma once

#include <optional>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace NyLogV2 {

class Path;

// A record's level: 1..31 for tags, 0 enables nothing.
using Level = std::int16_t;
// Bit n lets level n + 1 through.
using LevelMask = std::uint32_t;

constexpr int c_logLevelCount = 32;

struct LevelInfo {
    Level m_level;
    std::string m_name;
    bool m_legacy;
    Level m_legacyMode;  // meaningful only with m_legacy
};

// The ten named levels ("Off" 0 .. "User" 16), built once, never freed.
const std::vector<LevelInfo>& LevelTable();

// Bits 0..level-1; below 1 gives 0, 32 and above all bits.
LevelMask LevelToMask(int level);

// The table name of the level, else its decimal text.
std::string LevelName(int level);

// "Off", "<name of highest level>]" for a contiguous mask, else LevelMaskNames.
std::string LevelMaskAsHighestLevel(LevelMask mask);

// "0x%08x (name/name/...)", set bits from 31 down to 0.
std::string LevelMaskNames(LevelMask mask);

// Level of a legacy mode 0..4; throws ESS::Exception "Can't map legacy level {}".
Level LegacyLevelToNewLevel(Level legacyMode);

// A "LogNodes" mode text as a mask: "0x" + 1..8 hex digits, "N]" (0 <= N <= 32) or a legacy
// mode. Empty when the text is not of these forms; BadLexicalCast for a bad number and
// ESS::Exception for an unknown legacy mode.
std::optional<LevelMask> ParseLevelMode(const std::string& mode);

using LevelLookup = std::function<std::optional<LevelMask>(const Path&)>;

struct LevelParseResult {
    LevelLookup m_lookup;
    // One "key = mask text" line per option, in key order.
    std::string m_description;
};

// Parses "node = mode; ..." level options. Either the whole text is valid or it throws
// (ESS::Exception or BadLexicalCast) and nothing takes effect.
LevelParseResult ParseLogLevelOptions(const std::string& options);

}  // namespace NyLogV2
