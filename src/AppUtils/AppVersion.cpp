#include "AppUtils/AppVersion.h"

#include "ESS/Throw.h"
#include "Utils/LexicalCast.h"

#include <vector>

namespace AppUtils {

AppVersion::AppVersion(const std::string& fullVersion)
{
    std::vector<std::string> parts(1);
    for (char ch : fullVersion) {
        if (ch == '.')
            parts.emplace_back();
        else
            parts.back() += ch;
    }
    if (parts.size() != 4)
        ESS_THROW(BadVersion, "Bad parsed size!");
    m_major = LexicalCastImpl<std::int32_t>(parts[0]);
    m_minor = LexicalCastImpl<std::int32_t>(parts[1]);
    m_patch = LexicalCastImpl<std::int32_t>(parts[2]);
    m_build = LexicalCastImpl<std::int32_t>(parts[3]);
}

}  // namespace AppUtils
