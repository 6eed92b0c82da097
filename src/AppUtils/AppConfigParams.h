#pragma once

#include <string>

namespace AppUtils {

// Where the configuration comes from.
struct AppConfigParams {
    // The file name or path of the configuration file ("config.ini"); a relative one is taken in
    // the program's folder.
    std::wstring m_configFileName;
    // Used only when m_configFileName is empty: the folder holding "config.ini".
    std::wstring m_programDir;
    // A named file that is missing halts the process.
    bool m_mustExist = false;
};

}  // namespace AppUtils
