#pragma once

#include <memory>

#include "SessTranspLayer/IStlTransport.h"
#include "VdiCommon/ILowLevelTransport.h"
#include "VoxmereControl/IVxcTransp.h"

namespace VdiCommon {

// How the channel side of the bridge is made.
struct VxcAdapterEnv {
    iCore::MsgThread& m_thread;
    NyLogV2::Log& m_log;
    // false: the session's client role (the plug-in); true: the server (the desktop peer).
    bool m_serverFlag;
    // Not owned; outlives the adapter.
    VoxmereControl::IVxcTranspEvents& m_events;
    LlTransportFactory m_createFn;
};

// A control transport whose blocks travel as the payloads of one session over a packet carrier:
// the adapter owns the carrier and the session, maps the session's life onto the transport
// state, and turns Disconnect(true) into an orderly end followed by a fresh session. While the
// channel is open, a carrier that failed is reported up again after kCarrierRetryMs, so a session
// lost to a refused write comes back without a channel cut. Call on env.m_thread; the adapter
// lives there.
std::unique_ptr<VoxmereControl::IVxcTransp> CreateVxcAdapter(const VxcAdapterEnv& env);

constexpr int kCarrierRetryMs = 8000;

namespace detail {
// Test seam: the carrier that an adapter made by CreateVxcAdapter offers its session connection.
// On the adapter's thread.
SessTranspLayer::IStlTransport& CarrierForTest(VoxmereControl::IVxcTransp& adapter);
}  // namespace detail

}  // namespace VdiCommon
