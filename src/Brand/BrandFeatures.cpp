#include "Brand/BrandFeatures.h"

#include "Brand/internal/IniRead.h"
#include "Utils/TextEncodings.h"

namespace Brand {

void BrandPublish::Load(const Utils::IniFile& document)
{
    m_publishTo = detail::RequiredItem(document, "Publish", "PublishTo").Value();
    m_publishToPort = detail::AsUInt(detail::RequiredItem(document, "Publish", "PublishToPort"));
}

void BrandFeatures::Load(const Utils::IniFile& document)
{
    const Utils::IniFileSection& section = detail::RequiredSection(document, "Features");
    for (std::size_t i = 0; i < section.Items().Size(); ++i) {
        const Utils::IniFileItem* item = section.Items()[i];
        if (item->Name() == "DefaultRingtone" || item->Name() == "DefaultVideoProvider")
            continue;
        m_features[Utils::LocaleStringToUnicode(item->Name())] = detail::AsBool(*item);
    }
    m_defaultRingtone = detail::RequiredItem(document, "Features", "DefaultRingtone").Value();
    m_defaultVideoProvider = detail::RequiredItem(document, "Features", "DefaultVideoProvider").Value();
}

}  // namespace Brand
