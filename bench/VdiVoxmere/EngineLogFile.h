#pragma once

#include <filesystem>
#include <mutex>

#include "support/BenchSupport.h"
#include "NyLogV2/Formatters.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogFileOutputBase.h"

namespace BenchSupport {

// The engine's log after its set-up: one log file in a temporary folder. The start-up directions
// would also keep every record in memory until that set-up, which never comes in a benchmark, so
// each record would cost more than in the engine.
inline void UseEngineLogFile(const char* folder)
{
    static std::once_flag once;
    std::call_once(once, [folder] {
        StartUpOnce();
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / folder;
        std::filesystem::create_directories(dir);
        const NyLogV2::LogFileOutputResult file = NyLogV2::CreateLogFileOutput(dir.wstring());
        NyLogV2::LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
            dirs.Items().clear();
            dirs.Add({"file", NyLogV2::CreateCsvFormatter(), file.m_device});
        });
        // Open until the program ends; the name goes now.
        std::filesystem::remove(file.m_path);
    });
}

} // namespace BenchSupport
