#pragma once

#include "AppUtils/AppConfigParams.h"
#include "Utils/QtIniFile.h"

#include <memory>

namespace AppUtils::detail {

// Finds and parses the configuration file: a relative m_configFileName is taken in the folder of
// the recorded program path. Nothing when no entry exists there (halts with "Failed to load
// custom config: <path> (<reason>)" when m_mustExist). An entry that is no readable file raises
// Utils::IStoragable::IoError; a syntax error Utils::IniFileParseError.
std::unique_ptr<Utils::QtIniFile> CreateIniFile(const AppConfigParams& params);

}  // namespace AppUtils::detail
