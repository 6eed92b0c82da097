#include "Brand/BrandItem.h"

#include "Brand/BrandError.h"
#include "Brand/internal/IniRead.h"
#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/IniFile.h"
#include "Utils/StringUtils.h"
#include "Utils/WidenString.h"

namespace Brand {

namespace {

const Utils::IniFileItem& GetBrandItem(const Utils::IniFile& document, const std::string& brand,
                                       const std::string& item)
{
    if (const Utils::IniFileItem* own = detail::FindItem(document, brand, item))
        return *own;
    if (const Utils::IniFileItem* common = detail::RequiredSection(document, "Brands").GetItem(item))
        return *common;
    ESS_THROW(BrandConfigError, "Brand item not found: " + item);
}

}  // namespace

void BrandItem::Load(const Utils::IniFile& document, const std::string& name, std::size_t defaultLanguagesSize)
{
    m_name = name;
    const auto item = [&](const char* key) -> const Utils::IniFileItem& { return GetBrandItem(document, name, key); };
    m_uriScheme = item("URIScheme").Value();
    m_syncLanguages = detail::AsBool(item("SyncLanguages"));
    m_serviceWebUserSettings = item("ServiceWebUserSettings").Value();
    m_serviceWebPhoneSystem = item("ServiceWebPhoneSystem").Value();
    m_hasOldFaxTemplates = detail::AsBool(item("HasOldFaxTemplates"));
    m_emergencyAlert = detail::AsBool(item("EmergencyAlert"));
    m_countryName = item("CountryName").Value();
    m_defaultBrand = item("DefaultBrand").Value();
    m_dataCollectionEnabled = detail::AsBool(item("DataCollectionEnabled"));
    m_dataCollectionPath = item("DataCollectionPath").Value();
    m_languages = BrandLanguages(Utils::WidenString(item("LngList").Value()));
    if (!(m_languages.m_languages.size() <= defaultLanguagesSize))
        ESS_THROW(BrandConfigError, "m_languages.m_languages.size() <= defaultLanguagesSize && \"Region langList "
                                    "must be subarray of common langList\"");
    m_brandId = detail::AsInt(item("BrandId"));
    m_redirectUri = item("RedirectUri").Value();
    m_nyAppAvailable = detail::AsBool(item("NYAppAvailable"));
    m_urlCtaJsonUpdate = item("URLCtaJsonUpdate").Value();
    m_urlForgotPassword = item("URLForgotPassword").Value();
    m_urlPlatformServer = item("URLPlatformServer").Value();
    m_urlSupport = item("URLSupport").Value();
    m_urlUpdateServer = item("URLUpdateServer").Value();
    m_urlUserGuide = item("URLUserGuide").Value();
}

std::map<std::string, std::string> BrandItem::GetUrlItems() const
{
    return {{"URLCtaJsonUpdate", m_urlCtaJsonUpdate}, {"URLForgotPassword", m_urlForgotPassword},
            {"URLPlatformServer", m_urlPlatformServer}, {"URLSupport", m_urlSupport},
            {"URLUpdateServer", m_urlUpdateServer}, {"URLUserGuide", m_urlUserGuide}};
}

void BrandItems::Load(const Utils::IniFile& document)
{
    m_pCurBrand = nullptr;
    m_brands.clear();
    m_names.clear();
    detail::RequiredSection(document, "Brands");
    m_defaultBrandName = detail::RequiredItem(document, "Brands", "DefaultBrand").Value();
    if (m_defaultBrandName.empty())
        ESS_THROW(BrandConfigError, "!m_defaultBrandName.empty()");
    m_names.clear();
    Utils::Split(m_names, detail::RequiredItem(document, "Brands", "Brands").Value(), ";", /*keepEmpty=*/false);
    if (m_names.empty())
        ESS_THROW(BrandConfigError, "No brands were specified.");
    for (const std::string& name : m_names) {
        auto brand = std::make_shared<BrandItem>();
        brand->Load(document, name, m_languages.m_languages.size());
        m_brands[name] = brand;
    }
    Set(m_names.front());
}

const BrandItem& BrandItems::GetBrand(const std::string& name) const
{
    const auto it = m_brands.find(name);
    if (it == m_brands.end())
        ESS_HALT("Brand not found in brands: " + name);
    ESS_ASSERT(it->second.get() != 0);
    return *it->second;
}

const BrandItem& BrandItems::GetBrandByCountry(const std::string& country) const
{
    const BrandItem* found = nullptr;
    for (const auto& [name, brand] : m_brands) {
        if (brand->m_countryName == country)
            found = brand.get();
    }
    return found != nullptr ? *found : GetBrand(m_defaultBrandName);
}

void BrandItems::Set(const std::string& name)
{
    const auto it = m_brands.find(name);
    if (it == m_brands.end())
        ESS_HALT("Brand not found in brands: " + name);
    m_pCurBrand = it->second.get();
    ESS_ASSERT(m_pCurBrand != 0);
}

}  // namespace Brand
