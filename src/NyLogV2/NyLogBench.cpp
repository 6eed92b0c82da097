#include "NyLogV2/NyLogBench.h"

#include "ESS/NoReturnException.h"
#include "NyLogV2/DevNull.h"
#include "NyLogV2/Formatters.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/NullFormatter.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "Utils/LexicalCast.h"
#include "Utils/StringUtils.h"
#include "Utils/TimerTicks.h"

#include <QDir>

#include <fmt/format.h>

#include <functional>
#include <iostream>

namespace NyLogV2 {

namespace {

class Bench {
public:
    explicit Bench(const Profile& profile)
        : m_profile(profile), m_log(LogRoot::RootLog(), "Bench", CtorMode::Generator, ChildrenDetach::Forbid)
    {
        LogRoot::Instance().ChangeDirections([this](LogDirections& dirs) { CreateDirection(m_profile, dirs); });
        m_log.SetLevel(LevelToMask(m_profile.m_nonActive != 0 ? 1 : 16), true);
        switch (m_profile.m_loadMode) {
        case 0: m_load = [this] { LoadCharFormat(); }; break;
        case 1: m_load = [this] { LoadCharStr(); }; break;
        case 2: m_load = [this] { LoadWCharStr(); }; break;
        default: break;
        }
        m_log.Add(TagImportant, ("Profile: " + ProfileToStr(m_profile)).c_str());
    }

    std::string Run()
    {
        Utils::TimerTicks timer;
        timer.Reset();
        timer.Start();
        m_load();
        return ResultText(m_profile, timer.Elapsed());
    }

    static void CreateDirection(const Profile& profile, LogDirections& dirs)
    {
        dirs.Items().clear();
        std::shared_ptr<IFormatter> formatter =
            profile.m_formatter == 0 ? CreateCsvFormatter() : std::make_shared<NullFormatter>();
        std::shared_ptr<IOutputDevice> device = profile.m_device == 0
                                                    ? CreateLogFileOutput(QDir::tempPath().toStdWString()).m_device
                                                    : std::make_shared<DevNull>();
        dirs.Add({"bench-dir", formatter, device});
    }

private:
    void LoadCharFormat()
    {
        for (std::uint32_t i = 0; i < m_profile.m_count; ++i) {
            m_log.Add(TagInfo, "loop {} value", i);
        }
    }
    void LoadCharStr()
    {
        for (std::uint32_t i = 0; i < m_profile.m_count; ++i) {
            m_log.Add(TagInfo, "loop {} value");
        }
    }
    void LoadWCharStr()
    {
        for (std::uint32_t i = 0; i < m_profile.m_count; ++i) {
            m_log.Add(TagInfo, L"loop {} value");
        }
    }

    Profile m_profile;
    Log m_log;
    std::function<void()> m_load;
};

}  // namespace

std::string LoadModeToStr(std::uint32_t mode)
{
    switch (mode) {
    case 0: return "CharFormat";
    case 1: return "CharStr";
    case 2: return "WCharStr";
    default: ESS_NO_RETURN();
    }
}

std::string ProfileToStr(const Profile& p)
{
    return fmt::format("{} for load {}; dev {}; fmt {}", p.m_nonActive == 0 ? "active" : "non-active",
                       LoadModeToStr(p.m_loadMode), p.m_device == 0 ? "file" : "null", p.m_formatter == 0 ? "csv" : "null");
}

std::string ResultText(const Profile& profile, std::uint32_t elapsedMs)
{
    if (elapsedMs < 100) {
        return fmt::format("Too fast for profile '{}'", ProfileToStr(profile));
    }
    const auto rate = static_cast<std::int64_t>(profile.m_count / (elapsedMs / 1000.0));
    const QString rateText = Utils::BytesToText(static_cast<std::uint64_t>(rate), 1000, 2, QStringLiteral("%1%2"));
    return fmt::format("{} rec/sec for profile '{}'; elapsed {} ms", rateText.toStdString(), ProfileToStr(profile),
                       elapsedMs);
}

std::string RunProfile(const Profile& profile)
{
    Bench bench(profile);
    return bench.Run();
}

int NyLogBenchItem(const std::vector<std::string>&)
{
    const Profile profiles[] = {
        {0, 0, 0, 0, 131072}, {0, 1, 0, 0, 131072}, {0, 1, 1, 0, 131072},
        {0, 1, 1, 1, 131072}, {0, 1, 1, 2, 131072}, {1, 0, 0, 0, 41943040},
    };
    for (const Profile& p : profiles) {
        std::cout << RunProfile(p) << std::endl;
    }
    return 0;
}

int NyLogBenchLoopItem(const std::vector<std::string>& params)
{
    std::uint32_t count = 0xFFFFFFFFu;
    if (params.size() == 1) {
        count = static_cast<std::uint32_t>(LexicalCastImpl<std::int32_t>(params[0]));
    }
    std::cout << RunProfile({0, 1, 0, 2, count}) << std::endl;
    return 0;
}

}  // namespace NyLogV2
