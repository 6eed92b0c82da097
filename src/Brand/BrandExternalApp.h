#pragma once

#include <map>
#include <string>

namespace Utils {
class IniFile;
}

namespace Brand {

// One outside application a brand links to.
struct BrandExternalApp {
    std::string m_section;
    std::wstring m_appPath;           // "WinAppPath" (OS type 0) or "MacAppName" (1)
    std::wstring m_appPathSecondary;  // "WinAppPathSecondary" (OS type 0)
    std::wstring m_url;               // "URLWin" or "URLMac"
    std::wstring m_openUrl;           // "OpenURL"
    std::string m_clientId;           // "ClientId", UTF-8
};

using BrandExternalApps = std::map<std::wstring, BrandExternalApp>;

// The applications of a section's "Data" JSON object (UTF-8), one per member; empty without the
// section or "Data". JSON errors raise Utils::JsonNode::Error; an OS type other than 0 and 1 is
// the failed assertion "Unknown OS type.".
BrandExternalApps LoadExternalApp(const Utils::IniFile& document, const std::string& section);

}  // namespace Brand
