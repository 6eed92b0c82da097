#pragma once

#include "AppUtils/AppConfigItem.h"
#include "AppUtils/AppConfigParams.h"
#include "ESS/Assert.h"
#include "Utils/Mutexed.h"
#include "Utils/QtIniFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace AppUtils {

// The configuration of the program from "config.ini": the declared options (AppConfigOptions.inc)
// with their defaults, replaced by the file's values, and the raw text of any key of the file.
// Made once at start-up (AppConfigInstanceSet), then only read, from any thread, without a lock.
// A value that does not convert to its option's type leaves the constructor (BadLexicalCast or
// the map parser's error), also for options that nothing reads.
class AppConfig {
public:
    // A typed option; copies share the value.
    template <class T>
    class Option {
    public:
        const T& Value() const
        {
            ESS_ASSERT(m_value && "Option value is empty");
            return *m_value;
        }

    private:
        friend class AppConfig;
        std::shared_ptr<T> m_value;
    };

    // Reads the file of params (Part of the reading: a missing file leaves the defaults) and
    // applies it; its errors leave the constructor.
    explicit AppConfig(const AppConfigParams& params);
    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;

    // The value text of the key exactly as written (case-sensitive); nothing when the file or
    // the key is missing. Remembers every key asked. Any thread.
    std::optional<std::string> GetRaw(const std::string& key) const;

    // Every declared option in declaration order.
    const std::vector<AppConfigItem>& Items() const { return m_options; }
    // The keys asked through GetRaw so far.
    std::set<std::string> AskedRawKeys() const;

    // "m_aecType" -> "AecType": the third character ASCII-upper-cased and the rest; a name that
    // does not start with "m_" or is no longer than that is its own key.
    static std::string KeyFromName(const std::string& memberName);
    // ":/brand;:/;./" on Windows, ":/brand;:/;../Resources/" on any other OS type.
    static std::string DefaultResourcesPaths();

private:
    template <class T>
    void Declare(Option<T>& option, const T& defaultValue, const char* memberName, const char* help);
    void ApplyIniValues();
    const Utils::IniFileSection* FirstSection() const;

    std::unique_ptr<Utils::QtIniFile> m_iniFile;
    std::vector<AppConfigItem> m_options;
    Utils::Mutexed<std::set<std::string>> m_askedRawKeys;

public:
#define VX_CFG_OPTION(type, member, defaultValue, help) Option<type> member;
#include "AppUtils/AppConfigOptions.inc"
#undef VX_CFG_OPTION
};

// Makes the process's configuration; a second call is a failed assertion "g_pCfg == 0". When the
// constructor throws, nothing is kept and the exception leaves.
AppConfig& AppConfigInstanceSet(const AppConfigParams& params);
// A failed assertion "g_pCfg != 0" before AppConfigInstanceSet succeeded.
const AppConfig& AppConfigInstance();
bool AppConfigInstanceInitialized();

}  // namespace AppUtils
