#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Utils {
class IniFile;
}

namespace Brand {

// Section "Publish": the publish target.
struct BrandPublish {
    // "PublishTo" (text) and "PublishToPort" (unsigned) must exist.
    void Load(const Utils::IniFile& document);

    std::string m_publishTo;
    std::uint32_t m_publishToPort = 0;
};

// Section "Features": named boolean flags and the two defaults.
struct BrandFeatures {
    // The section must exist; every item but "DefaultRingtone" and "DefaultVideoProvider" is a
    // flag (a later equal name wins); those two must exist.
    void Load(const Utils::IniFile& document);

    std::map<std::wstring, bool> m_features;
    std::string m_defaultRingtone;
    std::string m_defaultVideoProvider;
};

}  // namespace Brand
