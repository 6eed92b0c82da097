#pragma once

#include "ESS/Throw.h"
#include "Utils/StringUtils.h"

#include <cstddef>
#include <string>
#include <vector>

namespace NyLogV2::detail {

inline std::string TrimSpaces(const std::string& s)
{
    static const char* const kSpaces = " \t\n\v\f\r";
    const std::size_t first = s.find_first_not_of(kSpaces);
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(kSpaces) - first + 1);
}

// Parses "key = value; key = value" into an ordered map: the text split at ";", each piece
// trimmed of white space, empty pieces skipped; key and value are the trimmed texts around the
// first "=". Throws ESS::Exception "Can't find '=' in <piece>" and "Duplicate key '<key>'".
template <class Map>
Map ParseOptionsMapCont(const std::string& text)
{
    Map result;
    std::vector<std::string> pieces;
    Utils::Split(pieces, text, ";", /*keepEmpty=*/true);
    for (const std::string& raw : pieces) {
        const std::string piece = TrimSpaces(raw);
        if (piece.empty()) {
            continue;
        }
        const std::size_t eq = piece.find('=');
        if (eq == std::string::npos) {
            ESS_THROW_MSG("Can't find '=' in " + piece);
        }
        std::string key = TrimSpaces(piece.substr(0, eq));
        std::string value = TrimSpaces(piece.substr(eq + 1));
        if (result.count(key) != 0) {
            ESS_THROW_MSG("Duplicate key '" + key + "'");
        }
        result.emplace(std::move(key), std::move(value));
    }
    return result;
}

}  // namespace NyLogV2::detail
