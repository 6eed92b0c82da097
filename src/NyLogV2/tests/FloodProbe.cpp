// A program that logs into a shared log folder as the deliverables do: the set-up from the
// configuration (clean-up included), then, once told to go, records until its log file stops.
// Arguments: the log folder, "plain" (debug mode) or "scrambled", "MaxLogsSizeMb". It prints
// "ready" after the set-up, waits for a line on its standard input, and prints the file's path
// at the end.
#include "NyLogV2/AppServices.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "NyLogV2/Setup/LogSetup.h"
#include "Platform/WinImpl/Shell.h"
#include "Utils/DelayInit.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: NyLogV2FloodProbe <folder> plain|scrambled <MaxLogsSizeMb>\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bool plain = std::string(argv[2]) == "plain";
    Utils::DelayInitHost::Instance().DoInit();
    NyLogV2::AppServices::SetDebugModeProvider([plain] { return plain; });
    Platform::detail::SetMessageBoxHookForTest([](const std::string& text, const std::string& caption) {
        std::fprintf(stderr, "message box: %s: %s\n", caption.c_str(), text.c_str());
        return 1;
    });

    AppUtils::LogConfigValues config;
    config.m_logToFile = std::wstring(folder.begin(), folder.end());
    config.m_limits.m_maxLogsSizeMb = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const AppUtils::LogSetupInfo info = AppUtils::SetupLogFromConfig(config, {});
    std::shared_ptr<NyLogV2::LogFileOutputBase> file;
    NyLogV2::LogRoot::Instance().ChangeDirections([&](NyLogV2::LogDirections& dirs) {
        for (const auto& d : dirs.Items()) {
            if (d.m_id == "file") {
                file = std::dynamic_pointer_cast<NyLogV2::LogFileOutputBase>(d.m_device);
            }
        }
    });
    if (!file) {
        std::fputs("no log file\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof(line), stdin) == nullptr) {
        return 1;
    }

    // Far more than a file may take, in case it never stops.
    constexpr int kMaxRecords = 1000000;
    NyLogV2::Log flood(NyLogV2::LogRoot::RootLog(), "Flood");
    for (int i = 0; i < kMaxRecords && file->Active(); ++i) {
        flood.Add(NyLogV2::TagInfo, "record {} {}", i, std::string(100, 'x'));
    }
    std::printf("%ls\n", info.m_logFileName.c_str());
    return file->Active() ? 1 : 0;
}
