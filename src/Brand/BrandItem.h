#pragma once

#include "Brand/BrandLanguages.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Utils {
class IniFile;
}

namespace Brand {

// One brand: each value from the brand's own section, else from section "Brands".
struct BrandItem {
    // Reads the items in a fixed order; an item in neither section raises BrandConfigError
    // "Brand item not found: <item>", a language list longer than the common one
    // "m_languages.m_languages.size() <= defaultLanguagesSize && ...".
    void Load(const Utils::IniFile& document, const std::string& name, std::size_t defaultLanguagesSize);

    // The six address items ("URLCtaJsonUpdate", "URLForgotPassword", "URLPlatformServer",
    // "URLSupport", "URLUpdateServer", "URLUserGuide") by name.
    std::map<std::string, std::string> GetUrlItems() const;

    std::string m_urlPlatformServer;
    bool m_syncLanguages = false;
    bool m_dataCollectionEnabled = false;
    std::string m_dataCollectionPath;
    std::string m_name;
    std::string m_countryName;
    std::string m_defaultBrand;
    std::string m_urlSupport;
    std::string m_urlForgotPassword;
    std::string m_urlUserGuide;
    std::string m_urlUpdateServer;
    std::string m_urlCtaJsonUpdate;
    std::string m_uriScheme;
    std::int32_t m_brandId = 0;
    std::string m_redirectUri;
    std::string m_serviceWebUserSettings;
    std::string m_serviceWebPhoneSystem;
    BrandLanguages m_languages;
    bool m_hasOldFaxTemplates = false;
    bool m_emergencyAlert = false;
    bool m_nyAppAvailable = false;
};

// The brands of section "Brands" and the current one.
class BrandItems {
public:
    // Section "Brands" with "DefaultBrand" (not empty) and "Brands" (at least one name between
    // ";"); every listed brand is loaded and the first one made current.
    void Load(const Utils::IniFile& document);

    // A name not loaded is the failed assertion "Brand not found in brands: <name>".
    const BrandItem& GetBrand(const std::string& name) const;
    // Of the brands with exactly this country, the last in name order; else the default brand.
    const BrandItem& GetBrandByCountry(const std::string& country) const;
    // Makes a loaded brand current (the same failed assertion for another name).
    void Set(const std::string& name);

    const BrandItem* m_pCurBrand = nullptr;
    std::map<std::string, std::shared_ptr<BrandItem>> m_brands;
    std::vector<std::string> m_names;
    BrandLanguages m_languages;
    std::string m_defaultBrandName;
};

}  // namespace Brand
