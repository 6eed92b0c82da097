#pragma once

#include <string>

#include "SessTranspLayer/StlConnectionImpl.h"

namespace SessTranspLayer {

// The user called Connect; the carrier came up; a client restarts.
struct StlConnectionImpl::EvConnectCmd : EvBase {};
// A client waits for its carrier.
struct StlConnectionImpl::EvWaitTranspCmd : EvBase {};
// Accepted packets, one event per command.
struct StlConnectionImpl::EvConnectPackCmd : EvBase {};
struct StlConnectionImpl::EvConnected : EvBase {};
struct StlConnectionImpl::EvDiscUserCmd : EvBase {};
struct StlConnectionImpl::EvDiscPackCmd : EvBase {};
struct StlConnectionImpl::EvDisconected : EvBase {};
struct StlConnectionImpl::EvPing : EvBase {};
struct StlConnectionImpl::EvPong : EvBase {};
struct StlConnectionImpl::EvRxData : EvBase {
    explicit EvRxData(const Utils::ByteArray& data) : m_data(data) {}
    Utils::ByteArray m_data;
};
// Carrier error, failed header check or time-out.
struct StlConnectionImpl::EvErr : EvBase {
    explicit EvErr(DiscCause cause) : m_cause(cause) {}
    std::wstring ToString() const override;
    DiscCause m_cause;
};

template <class TEv>
void StlConnectionImpl::PostEvent(TEv ev)
{
    PostLambda([this, ev] { RunEvent(ev); });
}

}  // namespace SessTranspLayer
