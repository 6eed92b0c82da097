#include "VMware/Client/ChannelClientTransp.h"

#include "VMware/Client/Driver.h"
#include "VdiCommon/VxcAdapter.h"

namespace VMware::Client {

std::unique_ptr<VoxmereControl::IVxcTransp> CreateChannelClientTransp(iCore::MsgThread& thread, NyLogV2::Log& log,
                                                                      VoxmereControl::IVxcTranspEvents& events)
{
    const VdiCommon::VxcAdapterEnv env{thread, log, false, events, [](const VdiCommon::LlEnvToCreate& ll) {
                                           return CreateLowLevelTransport(ll.m_thread, ll.m_log, ll.m_events);
                                       }};
    return VdiCommon::CreateVxcAdapter(env);
}

}  // namespace VMware::Client
