#pragma once

#include <map>
#include <string>

namespace Brand {

struct BrandLanguage {
    std::wstring m_name;
    std::wstring m_layout;
};

// The languages of the brands: made from a JSON text
// {"languages": [{"name": .., "code": .., "layout": ..}, ...], "default": "<code>"}.
class BrandLanguages {
public:
    BrandLanguages() = default;
    // Missing members raise Utils::JsonNode::Error; an entry whose code came before is ignored.
    // No entry, or a default code that no entry has (or an empty one), raise BrandConfigError.
    explicit BrandLanguages(const std::wstring& json);

    std::map<std::wstring, BrandLanguage> m_languages;
    std::wstring m_default;
};

}  // namespace Brand
