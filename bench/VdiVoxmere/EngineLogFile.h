#pragma once

#include <filesystem>
#include <mutex>

#include "support/BenchSupport.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Setup/LogConfig.h"
#include "NyLogV2/Setup/LogSetup.h"

namespace BenchSupport {

// The engine's log after its set-up with the default options: the one file direction the set-up
// itself adds (scrambled, or plain in debug mode), in a temporary folder. The start-up directions
// would also keep every record in memory until that set-up, which never comes in a benchmark, so
// each record would cost more than in the engine.
inline void UseEngineLogFile(const char* folder)
{
    static std::once_flag once;
    std::call_once(once, [folder] {
        StartUpOnce();
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / folder;
        std::filesystem::create_directories(dir);
        const AppUtils::LogConfigValues config;
        std::wstring path;
        NyLogV2::LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
            dirs.Items().clear();
            path = AppUtils::AddFileDirection(dirs, dir.wstring(), config);
        });
        // Open until the program ends; the name goes now.
        std::filesystem::remove(path);
    });
}

} // namespace BenchSupport
