/*
 * Shared helpers for the INI tests: an identity line functor, a parse over a vector of lines, the
 * two parameter sets used throughout, and a one-line text form of a parsed document for
 * comparisons.
 */
#pragma once

#include "Utils/IniFile.h"

#include <string>
#include <vector>

namespace UtilsTest {

struct Identity {
    // Returns each line unchanged so the parser sees the bytes exactly as written.
    std::string operator()(const std::string& line) const { return line; }
};

// Parses lines into document with params.
inline void ParseLines(Utils::IniFile& document, const std::vector<std::string>& lines,
                       const Utils::IniFile::ParseParams& params)
{
    const Identity identity;
    Utils::IniFile::ContDataSrc<std::vector<std::string>, Identity> source(lines, identity);
    document.Parse(source, params);
}

// Default parameters, which refuse section headers.
inline Utils::IniFile::ParseParams ConfigParams() { return Utils::IniFile::ParseParams{}; }

inline Utils::IniFile::ParseParams BrandParams()
{
    Utils::IniFile::ParseParams params;
    // The only difference from ConfigParams: section headers are accepted.
    params.m_allowSections = true;
    return params;
}

// "[section]|name=value@line|..." in document order.
inline std::string Outline(const Utils::IniFile& document)
{
    std::string out;
    for (std::size_t s = 0; s < document.Sections().Size(); ++s) {
        const Utils::IniFileSection* section = document.Sections()[s];
        // The first section has no leading "|", e.g. "[main]|a=1@1|[other]|a=2@3" for two sections
        // of one item each.
        out += (s == 0 ? "[" : "|[") + section->Name() + "]";
        for (std::size_t i = 0; i < section->Items().Size(); ++i) {
            const Utils::IniFileItem* item = section->Items()[i];
            out += "|" + item->Name() + "=" + item->Value() + "@" + std::to_string(item->Line());
        }
    }
    return out;
}

}  // namespace UtilsTest
