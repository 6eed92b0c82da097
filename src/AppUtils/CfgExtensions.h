#pragma once

#include "AppUtils/AppConfigItem.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace AppUtils {

// Process-wide companion of the configuration: the raw-value function of the one configuration
// and the options of extension sections (none in this program). Made on first use, never freed.
class CfgExtensions {
public:
    using RawValueFn = std::function<std::optional<std::string>(const std::string& key)>;

    static CfgExtensions& Instance();

    // Installs the configuration's raw-value function once; an empty function or a second
    // installation is a failed assertion "fn && !m_rawValueFn".
    void Init(RawValueFn fn);
    // The raw value through the installed function; nothing before Init.
    std::optional<std::string> GetRaw(const std::string& key) const;
    // The items of the extension sections, appended after the declared options.
    const std::vector<AppConfigItem>& GetItems() const { return m_items; }

private:
    RawValueFn m_rawValueFn;
    std::vector<AppConfigItem> m_items;
};

namespace detail {
// Forgets the installed function, so tests may make several configurations.
void ResetCfgExtensionsForTest();
}  // namespace detail

}  // namespace AppUtils
