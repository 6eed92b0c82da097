#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"
#include "Pjsua/IAudioLevelCtrl.h"
#include "Utils/IBasicInterface.h"
#include "iCore/MsgThread.h"

// The library's types by name only, so that users of this header need not see the library.
struct pjmedia_endpt;
struct pjmedia_stream;

namespace VdiVoxmere {

// What a stream of the media world is made with.
struct StreamBasicParams {
    NyLogV2::Log* m_pLog = nullptr;
    pjmedia_endpt* m_pEndpt = nullptr;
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

// The engine's own audio driver on the chosen devices.
class IProxyDriver : public Utils::IBasicInterface {
public:
    // The library's recording and playback device ids of the driver.
    virtual void GetDeviceIds(std::int32_t& recId, std::int32_t& playId) const = 0;
    virtual bool IsMicPresent() const = 0;
};

// The single sound port and conference of the media world.
class IAudioBridge : public Utils::IBasicInterface {
public:
    virtual void SetMicLevel(float level) = 0;
};

// Makers of the parts that higher layers bring: each may be empty (the part is then absent).
struct MediaFactories {
    // The proxy driver for a library microphone and speaker name.
    boost::function<std::unique_ptr<IProxyDriver>(NyLogV2::Log& log, Pjsua::IAudioLevelCtrl* pLevelCtrl,
                                                  const std::wstring& pjMic, const std::wstring& pjSpk)>
        m_proxyDriver;
    // The Opus codec factory; it registers itself with the next codec registration.
    boost::function<std::unique_ptr<Utils::IBasicInterface>(NyLogV2::Log& log, iCore::MsgThread& thread)> m_opus;
};

}  // namespace VdiVoxmere
