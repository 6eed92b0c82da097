// A program that logs into a shared log folder as the deliverables do: the set-up from the
// configuration (clean-up included), then records as its standard input tells it, a command a line:
//   flood   records until its log file stops; then prints "stopped"
//   resume  records a millisecond apart until the file goes on again (at most 20 s), then
//           records until it stops again; then prints "resumed", or "still stopped"
// Arguments: the log folder, "plain" (debug mode) or "scrambled", "MaxLogsSizeMb". It prints
// "ready " and the file's path after the set-up, and ends at the end of its input: exit code 0
// when the file has stopped.
#include "NyLogV2/AppServices.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "NyLogV2/Setup/LogSetup.h"
#include "Platform/WinImpl/Shell.h"
#include "Utils/DelayInit.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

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
    std::printf("ready %ls\n", info.m_logFileName.c_str());
    std::fflush(stdout);

    NyLogV2::Log flood(NyLogV2::LogRoot::RootLog(), "Flood");
    int record = 0;
    // Far more than a file may take, in case it never stops.
    constexpr int kMaxRecords = 1000000;
    auto logOne = [&] { flood.Add(NyLogV2::TagInfo, "record {} {}", record++, std::string(100, 'x')); };
    auto floodUntilStopped = [&] {
        for (int i = 0; i < kMaxRecords && file->Active(); ++i) {
            logOne();
        }
    };
    char line[32];
    while (std::fgets(line, sizeof(line), stdin) != nullptr) {
        const std::string command(line);
        if (command == "flood\n") {
            floodUntilStopped();
            std::puts("stopped");
        } else if (command == "resume\n") {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!file->Active() && std::chrono::steady_clock::now() < deadline) {
                logOne();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            const bool resumed = file->Active();
            floodUntilStopped();
            std::puts(resumed ? "resumed" : "still stopped");
        } else {
            std::fprintf(stderr, "unknown command: %s", line);
            return 2;
        }
        std::fflush(stdout);
    }
    return file->Active() ? 1 : 0;
}
