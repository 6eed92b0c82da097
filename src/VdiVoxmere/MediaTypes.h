#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"
#include "PjShared/PjAudioParams.h"
#include "PjsAudioDev/IDriver.h"
#include "Pjsua/IAudioLevelCtrl.h"
#include "Utils/IBasicInterface.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgThread.h"

// The library's types by name only, so that users of this header need not see the library.
struct pjmedia_endpt;
struct pjmedia_stream;
struct pjmedia_port;

namespace VdiVoxmere {

// The single sound port and conference of the media world. Engine thread only.
class IAudioBridge : public Utils::IBasicInterface {
public:
    // 1.0 leaves the microphone unchanged, 0.0 mutes it.
    virtual void SetMicLevel(float level) = 0;
    // The port joins the conference, connected by its rule; gives its slot.
    virtual int AddPort(pjmedia_port& port, PjShared::PjPortConnectionRule rule) = 0;
    virtual void RemovePort(int slot) = 0;
    // Held while its holder owns a slot; the bridge refuses to die while one lives.
    virtual Utils::SafeRef<IAudioBridge> GetRef() = 0;
};

// What a stream of the media world is made with.
struct StreamBasicParams {
    NyLogV2::Log* m_pLog = nullptr;
    pjmedia_endpt* m_pEndpt = nullptr;
    Utils::SafeRef<IAudioBridge> m_bridge;
    std::string m_name;
};

// A named member of the media world (an RTP stream, a player, a listener).
class IStream : public Utils::IBasicInterface {
public:
    virtual const std::string& Name() const = 0;
    // The library stream of an RTP stream; other streams raise ESS::Exception
    // "GetStream is not implemented for special streams".
    virtual pjmedia_stream* GetStream() = 0;
};

using StreamFactory = boost::function<std::unique_ptr<IStream>(const StreamBasicParams&)>;

// The engine's owner of its audio driver on the chosen devices.
class IProxyDriver : public PjsAudioDev::IDriver {
public:
    virtual bool IsMicPresent() const = 0;
    // Holds the profile's lock while it lives.
    virtual PjsAudioDev::DrvProfile::Ptr Profile() = 0;
};

// Makers of the parts that higher layers bring: each may be empty (the part is then absent).
struct MediaFactories {
    // The audio driver on the resolved devices; empty: the library's own devices are opened
    // directly, at the profile's rate, as the driver's will be.
    boost::function<std::unique_ptr<PjsAudioDev::IDriver>(const PjsAudioDev::DriverInit& init)> m_driver;
    // The Opus codec factory; it registers itself with the next codec registration.
    boost::function<std::unique_ptr<Utils::IBasicInterface>(NyLogV2::Log& log, iCore::MsgThread& thread)> m_opus;
};

}  // namespace VdiVoxmere
