#pragma once

#include "NyLogV2/NyLogTagV2.h"

#include <boost/regex.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NyLogV2::detail {

// Node path -> mask from level options. Exact names win over wildcard names ("*" only);
// among wildcards the first added that matches the whole path wins. Read-only once built;
// the log root calls Find under its lock.
class LevelMapper {
public:
    // Throws ESS::Exception "Duplicate node {}" for an exact name given twice.
    void Add(const std::string& name, LevelMask mask);
    std::optional<LevelMask> Find(const Path& path) const;

    // The regular expression a wildcard name stands for.
    static std::string WildcardToRegex(const std::string& name);

private:
    std::map<std::string, LevelMask> m_exact;
    std::vector<std::pair<boost::regex, LevelMask>> m_wildcards;
};

}  // namespace NyLogV2::detail
