#include "Brand/BrandExternalApp.h"

#include "Brand/internal/IniRead.h"
#include "ESS/Assert.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Utils/JsonNode.h"
#include "Utils/TextEncodings.h"

namespace Brand {

namespace {

std::wstring Member(const Utils::JsonNode::Value& object, const char* name)
{
    if (!object.is_object() || !object.contains(name))
        return {};
    return Utils::JsonNode(Utils::Utf8ToUnicode(name), object.at(name)).AsString();
}

}  // namespace

BrandExternalApps LoadExternalApp(const Utils::IniFile& document, const std::string& section)
{
    BrandExternalApps apps;
    const Utils::IniFileItem* data = detail::FindItem(document, section, "Data");
    if (data == nullptr || data->Value().empty())
        return apps;

    const Utils::JsonNode root(Utils::Utf8ToUnicode(data->Value()));
    const std::int32_t osType = Platform::GetOsVersion().m_osType;
    // The tree keeps one member per name (the later one), ordered by name.
    for (const auto& [name, child] : root.GetValue().items()) {
        BrandExternalApp& app = apps[Utils::Utf8ToUnicode(name)];
        app.m_section = section;
        app.m_openUrl = Member(child, "OpenURL");
        app.m_clientId = Utils::UnicodeToUtf8(Member(child, "ClientId"));
        if (osType == Platform::kOsMac) {
            app.m_url = Member(child, "URLMac");
            app.m_appPath = Member(child, "MacAppName");
        } else if (osType == Platform::kOsWindows) {
            app.m_url = Member(child, "URLWin");
            app.m_appPath = Member(child, "WinAppPath");
            app.m_appPathSecondary = Member(child, "WinAppPathSecondary");
        } else {
            ESS_HALT("Unknown OS type.");
        }
    }
    return apps;
}

}  // namespace Brand
