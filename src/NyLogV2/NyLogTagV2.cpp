#include "NyLogV2/NyLogTagV2.h"

#include "NyLogV2/Path.h"
#include "NyLogV2/internal/LevelMapper.h"
#include "NyLogV2/internal/OptionsMap.h"
#include "ESS/Throw.h"

#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"

#include <fmt/format.h>

#include <map>
#include <memory>

namespace NyLogV2 {

const std::vector<LevelInfo>& LevelTable()
{
    static const std::vector<LevelInfo>* const table = new std::vector<LevelInfo>{
        {0, "Off", true, 0},         {1, "Important", false, 0}, {2, "Error", true, 1},
        {3, "LogError", false, 0},   {4, "LogTraceOnce", false, 0}, {5, "Warning", true, 2},
        {6, "LogInfo", false, 0},    {7, "Info", true, 3},        {8, "LogTrace", false, 0},
        {16, "User", true, 4},
    };
    return *table;
}

LevelMask LevelToMask(int level)
{
    if (level < 1) {
        return 0;
    }
    if (level >= c_logLevelCount) {
        return 0xFFFFFFFFu;
    }
    return (LevelMask(1) << level) - 1;
}

std::string LevelName(int level)
{
    for (const LevelInfo& info : LevelTable()) {
        if (info.m_level == level) {
            return info.m_name;
        }
    }
    return std::to_string(level);
}

std::string LevelMaskNames(LevelMask mask)
{
    std::string names;
    for (int bit = c_logLevelCount - 1; bit >= 0; --bit) {
        if ((mask & (LevelMask(1) << bit)) != 0) {
            if (!names.empty()) {
                names += '/';
            }
            names += LevelName(bit + 1);
        }
    }
    return fmt::format("0x{:08x} ({})", mask, names);
}

std::string LevelMaskAsHighestLevel(LevelMask mask)
{
    if (mask == 0) {
        return LevelName(0);
    }
    int highest = c_logLevelCount - 1;
    while ((mask & (LevelMask(1) << highest)) == 0) {
        --highest;
    }
    if (mask == LevelToMask(highest + 1)) {
        return LevelName(highest + 1) + "]";
    }
    return LevelMaskNames(mask);
}

Level LegacyLevelToNewLevel(Level legacyMode)
{
    for (const LevelInfo& info : LevelTable()) {
        if (info.m_legacy && info.m_legacyMode == legacyMode) {
            return info.m_level;
        }
    }
    ESS_THROW_MSG(fmt::format("Can't map legacy level {}", legacyMode));
}

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Level ToLevel(const std::string& text)
{
    return LexicalCastV2<Level>(text);
}

}  // namespace

std::optional<LevelMask> ParseLevelMode(const std::string& mode)
{
    if (mode.empty()) {
        return std::nullopt;
    }
    if (Utils::StartsWith(mode, "0x")) {
        const std::string digits = mode.substr(2);
        if (digits.empty() || digits.size() > 8) {
            return std::nullopt;
        }
        for (char c : digits) {
            if (!IsHexDigit(c)) {
                return std::nullopt;
            }
        }
        return LevelMask(std::stoul(digits, nullptr, 16));
    }
    if (mode.back() == ']') {
        const Level n = ToLevel(mode.substr(0, mode.size() - 1));
        if (n < 0 || n > c_logLevelCount) {
            return std::nullopt;
        }
        return LevelToMask(n);
    }
    return LevelToMask(LegacyLevelToNewLevel(ToLevel(mode)));
}

LevelParseResult ParseLogLevelOptions(const std::string& options)
{
    using OptionsMap = std::map<std::string, std::string>;
    const auto parsed = detail::ParseOptionsMapCont<OptionsMap>(options);
    auto mapper = std::make_shared<detail::LevelMapper>();
    std::string description;
    for (const auto& [key, value] : parsed) {
        const std::optional<LevelMask> mask = ParseLevelMode(value);
        if (!mask) {
            ESS_THROW_MSG(fmt::format("Unable to parse mode '{}' for node '{}'", value, key));
        }
        mapper->Add(key, *mask);
        if (!description.empty()) {
            description += '\n';
        }
        description += fmt::format("{} = {}", key, LevelMaskAsHighestLevel(*mask));
    }
    LevelParseResult result;
    result.m_lookup = [mapper](const Path& path) { return mapper->Find(path); };
    result.m_description = std::move(description);
    return result;
}

}  // namespace NyLogV2
