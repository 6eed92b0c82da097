#include "Brand/BrandLanguages.h"

#include "Brand/BrandError.h"
#include "ESS/Throw.h"
#include "Utils/JsonNode.h"

namespace Brand {

BrandLanguages::BrandLanguages(const std::wstring& json)
{
    const Utils::JsonNode root(json);
    const Utils::JsonNode& languages = root[L"languages"];
    m_default = root[L"default"].AsString();
    const unsigned lngCount = languages.Size();
    if (!(lngCount > 0))
        ESS_THROW(BrandConfigError, "lngCount > 0 && \"No language in node `languages`\"");

    bool defaultOk = false;
    for (unsigned i = 0; i < lngCount; ++i) {
        const Utils::JsonNode& entry = languages[i];
        BrandLanguage language{entry[L"name"].AsString(), entry[L"layout"].AsString()};
        const std::wstring code = entry[L"code"].AsString();
        m_languages.emplace(code, std::move(language));
        if (code == m_default)
            defaultOk = true;
    }
    if (!defaultOk)
        ESS_THROW(BrandConfigError, "defaultOk && \"invalid default data in node `languages`\"");
    if (m_default.empty())
        ESS_THROW(BrandConfigError, "!m_default.empty() && \"default code not found in node `languages`\"");
}

}  // namespace Brand
