#include "NyLogV2/internal/LevelMapper.h"

#include "NyLogV2/Path.h"
#include "ESS/Throw.h"

namespace NyLogV2::detail {

std::string LevelMapper::WildcardToRegex(const std::string& name)
{
    // Every special character is escaped first, then each escaped star becomes ".*".
    static const boost::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
    static const boost::regex kEscapedStar(R"(\\\*)");
    const std::string escaped = boost::regex_replace(name, kSpecial, R"(\\&)", boost::format_sed);
    return boost::regex_replace(escaped, kEscapedStar, R"(\.\*)", boost::format_sed);
}

void LevelMapper::Add(const std::string& name, LevelMask mask)
{
    if (name.find('*') != std::string::npos) {
        m_wildcards.emplace_back(boost::regex(WildcardToRegex(name)), mask);
        return;
    }
    if (!m_exact.emplace(name, mask).second) {
        ESS_THROW_MSG("Duplicate node " + name);
    }
}

std::optional<LevelMask> LevelMapper::Find(const Path& path) const
{
    const std::string& text = path.FullName();
    const auto exact = m_exact.find(text);
    if (exact != m_exact.end()) {
        return exact->second;
    }
    for (const auto& [expression, mask] : m_wildcards) {
        if (boost::regex_match(text, expression)) {
            return mask;
        }
    }
    return std::nullopt;
}

}  // namespace NyLogV2::detail
