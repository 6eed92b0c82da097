#pragma once

#include "ESS/Exception.h"

#include <cstdint>
#include <string>

namespace AppUtils {

// A full version "major.minor.patch.build". Made only to check a version text.
class AppVersion {
public:
    class BadVersion : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Not exactly four parts raises BadVersion "Bad parsed size!"; a part that is no number
    // raises BadLexicalCast.
    explicit AppVersion(const std::string& fullVersion);

    std::int32_t m_major = 0;
    std::int32_t m_minor = 0;
    std::int32_t m_patch = 0;
    std::int32_t m_build = 0;
};

}  // namespace AppUtils
