#include "AppUtils/AppConfig.h"

#include "AppUtils/CfgExtensions.h"
#include "AppUtils/OptionText.h"
#include "AppUtils/internal/ConfigFile.h"
#include "Platform/WinImpl/OsVersion.h"
#include "Utils/StringUtils.h"

#include <algorithm>

namespace AppUtils {

namespace {

AppConfig* g_pCfg = nullptr;

bool AllNamesAreUnique(const std::vector<AppConfigItem>& items)
{
    std::vector<std::string> names;
    for (const AppConfigItem& item : items)
        names.push_back(item.m_name);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

}  // namespace

AppConfig::AppConfig(const AppConfigParams& params)
{
#define VX_CFG_OPTION(type, member, defaultValue, help) Declare<type>(member, defaultValue, #member, help);
#include "AppUtils/AppConfigOptions.inc"
#undef VX_CFG_OPTION

    m_iniFile = detail::CreateIniFile(params);
    const std::vector<AppConfigItem>& extensions = CfgExtensions::Instance().GetItems();
    m_options.insert(m_options.end(), extensions.begin(), extensions.end());
    ESS_ASSERT(AllNamesAreUnique(m_options));
    ApplyIniValues();
    // Installed only once nothing can throw any more: a configuration that failed to be made
    // must not stay reachable through the process-wide function.
    CfgExtensions::Instance().Init([this](const std::string& key) { return GetRaw(key); });
}

template <class T>
void AppConfig::Declare(Option<T>& option, const T& defaultValue, const char* memberName, const char* help)
{
    option.m_value = std::make_shared<T>(defaultValue);
    const std::shared_ptr<T> value = option.m_value;
    AppConfigItem item;
    item.m_name = memberName;
    item.m_key = KeyFromName(item.m_name);
    item.m_help = help;
    item.m_toText = [value] { return OptionToText(*value); };
    item.m_fromText = [value](const std::string& text) { *value = OptionFromText<T>(text); };
    m_options.push_back(std::move(item));
}

const Utils::IniFileSection* AppConfig::FirstSection() const
{
    if (!m_iniFile || m_iniFile->Sections().Size() == 0)
        return nullptr;
    return m_iniFile->Sections()[0];
}

void AppConfig::ApplyIniValues()
{
    const Utils::IniFileSection* section = FirstSection();
    if (section == nullptr)
        return;
    // Declaration order, not file order: with several bad values the first declared is reported.
    for (const AppConfigItem& item : m_options) {
        if (const Utils::IniFileItem* found = section->GetItem(item.m_key))
            item.m_fromText(found->Value());
    }
}

std::optional<std::string> AppConfig::GetRaw(const std::string& key) const
{
    m_askedRawKeys.Lock()->insert(key);
    const Utils::IniFileSection* section = FirstSection();
    if (section == nullptr)
        return std::nullopt;
    if (const Utils::IniFileItem* found = section->GetItem(key))
        return found->Value();
    return std::nullopt;
}

std::set<std::string> AppConfig::AskedRawKeys() const
{
    const auto keys = m_askedRawKeys.Lock();
    return std::set<std::string>(keys->begin(), keys->end());
}

std::string AppConfig::KeyFromName(const std::string& memberName)
{
    if (memberName.size() <= 2 || !Utils::StartsWith(memberName, "m_"))
        return memberName;
    return Utils::StringUpCaseCopy(memberName.substr(2, 1)) + memberName.substr(3);
}

std::string AppConfig::DefaultResourcesPaths()
{
    const bool windows = Platform::GetOsVersion().m_osType == Platform::kOsWindows;
    return std::string(":/brand") + ";" + ":/" + ";" + (windows ? "./" : "../Resources/");
}

AppConfig& AppConfigInstanceSet(const AppConfigParams& params)
{
    ESS_ASSERT(g_pCfg == 0);
    // Stored only once fully made: a throwing constructor leaves no configuration behind.
    auto config = std::make_unique<AppConfig>(params);
    g_pCfg = config.release();
    return *g_pCfg;
}

const AppConfig& AppConfigInstance()
{
    ESS_ASSERT(g_pCfg != 0);
    return *g_pCfg;
}

bool AppConfigInstanceInitialized()
{
    return g_pCfg != nullptr;
}

}  // namespace AppUtils
