#pragma once

#include <functional>
#include <string>

namespace Utils {
class IniFile;
}

namespace Brand {

// Section "Common" of "brand.ini": the application's identity and client credentials.
struct BrandCommon {
    // Section "Common" must exist (Utils::IniFile::SectionNotFound). "AppPath" missing or empty
    // takes subst("<ProgramAlias>"), "AppDataPath" the application path; a missing or empty
    // "AnalyticsId", client id or client secret raises BrandConfigError. The client pair is
    // "...Mac" on OS type 1, "...Win" otherwise.
    void Load(const Utils::IniFile& document, const std::function<std::wstring(const std::wstring&)>& subst);

    std::wstring m_appPath;
    std::wstring m_appDataPath;
    std::string m_analyticsId;
    std::string m_defaultBrandId;
    std::string m_initialCallingCode;
    std::string m_gAuthData;
    std::string m_printerDriverName;
    std::string m_jabraAppKey;
    std::string m_jabraAppGuid;
    std::string m_clientId;
    std::string m_clientSecret;
};

// The fax printer driver name used when "brand.ini" names none.
extern const char* const kDefaultPrinterDriverName;

}  // namespace Brand
