#include "NyLogV2/DefaultCfg/NyLogDefaultCfg.h"

#include "ESS/Assert.h"
#include "NyLogV2/AppServices.h"
#include "NyLogV2/DevNull.h"
#include "NyLogV2/Formatters.h"
#include "NyLogV2/LogRoot.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "Utils/DelayInit.h"

#include <QDir>

namespace NyLogV2 {

namespace {

void SetStrictFromDebugMode()
{
    LogRoot::Instance().SetStrict(AppServices::IsDebugMode());
}

[[maybe_unused]] const bool g_strictQueued =
    (Utils::DelayInitHost::Instance().Register(&SetStrictFromDebugMode, 0), true);

}  // namespace

void DefaultLogConfig(LogRoot& root)
{
    root.ChangeDirections([](LogDirections& dirs) {
        const LogFileOutputResult res = CreateLogFileOutput(QDir::tempPath().toStdWString());
        ESS_ASSERT(res.m_device);
        dirs.Add({"tmp-file", CreateCsvFormatter(), res.m_device});
        dirs.Add({"mem-store", std::make_shared<FormatterCollector>(), std::make_shared<DevNull>()});
    });
}

}  // namespace NyLogV2
