#include "VMware/Client/Talvine/TvVmwareExec.h"

#include "AppUtils/AppConfig.h"
#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"
#include "Tests/Vdi/Client/VdiTestEchoServer.h"
#include "VdiCommon/PluginBridge/PluginBridgeEx.h"

namespace VMware::Client {

namespace {

class NothingRuns final : public Utils::IVirtualDestroy {};

}  // namespace

const NyMeta::EnumRawInfo& VMwareClientEntryPoint::Table()
{
    static const char* const kNames[] = {"Undefined", "VMwareEchoTest", "StartVdiVoxmere"};
    static const std::int32_t kValues[] = {0, 1, 2};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
    return kInfo;
}

VMwareClientEntryPoint ChooseEntryPoint(const std::optional<std::string>& keyText)
{
    VMwareClientEntryPoint entry;
    if (!keyText)
        return entry;
    for (std::uint32_t i = 0; i < 3; ++i) {
        VMwareClientEntryPoint candidate(static_cast<VMwareClientEntryPoint::Value>(i));
        if (candidate.ToString() == *keyText)
            return candidate;
    }
    return entry;
}

std::unique_ptr<Utils::IVirtualDestroy> VMwareExec()
{
    const VMwareClientEntryPoint entry = ChooseEntryPoint(AppUtils::AppConfigInstance().GetRaw("VMwareClientEntryPoint"));
    NyLogV2::Log& root = NyLogV2::LogRoot::RootLog();
    root.Add(NyLogV2::TagInfo, L"Entry: {}", entry.ToWString());
    switch (entry.CastToInt()) {
    case VMwareClientEntryPoint::StartVdiVoxmere:
        return VdiCommon::PluginBridge::ExecPluginBridge();
    case VMwareClientEntryPoint::VMwareEchoTest:
        return Tests::Vdi::Client::CreateEchoServer();
    default:
        root.Add(NyLogV2::TagError, "Unimplemented!");
        return std::make_unique<NothingRuns>();
    }
}

}  // namespace VMware::Client
