#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "NyLogV2/Log.h"
#include "Utils/IBasicInterface.h"
#include "VoxmereControl/ControlRequests.h"
#include "VoxmereControl/ControlResponses.h"
#include "VoxmereControl/TranspState.h"
#include "VoxmereControl/TransportArg.h"

namespace VoxmereControl {

// The engine's end of the control connection, as the engine sees it. Engine thread only.
class IVxcClient : public Utils::IBasicInterface {
public:
    // The transport's state; {FatalError, "Transport is null"} without a transport.
    virtual TranspStateChange GetState() const = 0;
    // Leaves the connection (no restart); nothing without a transport.
    virtual void Disconnect() = 0;
    // Each sends one message with both context ids 0, or drops it (logged) while not connected.
    virtual void SendError(const Error& msg) = 0;
    virtual void SendClientInfo(const ClientInfo& msg) = 0;
    virtual void SendEvent(const ClientEvent& msg) = 0;
    virtual void SendAudioDeviceListUpdate(const AudioDeviceListUpdate& msg) = 0;
    virtual void SendPlatformDevLevelChaned(const DevVolume& msg) = 0;
    // Sends a MicLevelTracking with the level.
    virtual void SendMicTracking(std::int32_t level) = 0;
};

// The engine as the client sees it: one call per transport state change and per received
// request, synchronously, on the engine thread, before the next received bytes are looked at.
class IVxcClientEvents : public Utils::IBasicInterface {
public:
    virtual void OnStateChanged() = 0;
    virtual void OnStartStream(const StreamStartData& msg) = 0;
    virtual void OnStopStream(const StreamStopData& msg) = 0;
    virtual void OnGlobalStateChanged(const GlobalState& msg) = 0;
    virtual void OnSendDtmf(const DtmfData& msg) = 0;
    virtual void OnCreateDtmfPlayer(const DtmfPlayer& msg) = 0;
    virtual void OnSetDtmfDetector(const DtmfDetector& msg) = 0;
    virtual void OnSetAudioDevice(const SetAudioDeviceRequest& msg) = 0;
    virtual void SetSpkDigitalLevel(const VoxmereControl::SetSpkDigitalLevel& msg) = 0;
    virtual void SetMicDigitalLevel(const VoxmereControl::SetMicDigitalLevel& msg) = 0;
    virtual void OnSetDevVolume(const DevVolume& msg) = 0;
    virtual void EnableMicTracking(const MicLevelTrackingEnable& msg) = 0;
    virtual void SetAgcEnable(const AgcCtrl& msg) = 0;
    virtual void OnPlayFile(const TestAudioDev& msg) = 0;
    virtual void OnSpkMp3(const SpkMp3Binary& msg) = 0;
};

// The client for events (not owned; must outlive the client), connecting through the transport
// that arg yields (the TCP transport); configuredServer, the value of the configuration key
// "VxcRemoteServer" when present, wins over arg's address (CreateTranspTcp). Made on a message
// thread, which it binds to; the caller owns it.
std::unique_ptr<IVxcClient> CreateClient(const NyLogV2::Log& parentLog, IVxcClientEvents& events,
                                         const TransportArg& arg, const std::optional<std::string>& configuredServer);

}  // namespace VoxmereControl
