#include "Brand/BrandCommon.h"

#include "Brand/BrandError.h"
#include "Brand/internal/IniRead.h"
#include "ESS/Throw.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Utils/TextEncodings.h"

namespace Brand {

const char* const kDefaultPrinterDriverName = "Kelbry Fax Driver";

namespace {

std::string Text(const Utils::IniFileSection& section, const char* name, const std::string& ifMissing = {})
{
    const Utils::IniFileItem* item = section.GetItem(name);
    return item != nullptr ? item->Value() : ifMissing;
}

}  // namespace

void BrandCommon::Load(const Utils::IniFile& document, const std::function<std::wstring(const std::wstring&)>& subst)
{
    const Utils::IniFileSection& section = detail::RequiredSection(document, "Common");

    m_appPath = Utils::LocaleStringToUnicode(Text(section, "AppPath"));
    if (m_appPath.empty())
        m_appPath = subst(L"<ProgramAlias>");
    m_appDataPath = Utils::LocaleStringToUnicode(Text(section, "AppDataPath"));
    if (m_appDataPath.empty())
        m_appDataPath = m_appPath;

    m_analyticsId = Text(section, "AnalyticsId");
    if (m_analyticsId.empty())
        ESS_THROW(BrandConfigError, "AnalyticsId for branding is not set");
    m_defaultBrandId = Text(section, "DefaultBrandId");
    m_initialCallingCode = Text(section, "InitialCallingCode", "1");
    m_gAuthData = Text(section, "GAuthData");
    m_printerDriverName = Text(section, "PrinterDriverName", kDefaultPrinterDriverName);
    m_jabraAppKey = Text(section, "JabraAppKey");
    m_jabraAppGuid = Text(section, "JabraAppGuid");

    const bool mac = Platform::GetOsVersion().m_osType == Platform::kOsMac;
    m_clientId = Text(section, mac ? "ClientIdMac" : "ClientIdWin");
    if (m_clientId.empty())
        ESS_THROW(BrandConfigError, "!m_clientId.empty()");
    m_clientSecret = Text(section, mac ? "ClientSecretMac" : "ClientSecretWin");
    if (m_clientSecret.empty())
        ESS_THROW(BrandConfigError, "!m_clientSecret.empty()");
}

}  // namespace Brand
