#pragma once

#include <functional>
#include <map>
#include <string>

namespace AppUtils {

// The value type of the map options: "key = value; key = value" in the file.
using OptionMap = std::map<std::string, std::string>;

// One declared option seen as text. Both functions share the option's value, so the item and
// the option member always agree.
struct AppConfigItem {
    std::string m_name;  // the member name, "m_aecType"
    std::string m_key;   // the key in "config.ini", "AecType"
    std::string m_help;  // "[hidden!] " + text for a hidden option
    std::function<std::string()> m_toText;
    // Converts and stores; throws when the text does not convert to the option's type.
    std::function<void(const std::string&)> m_fromText;
};

}  // namespace AppUtils
