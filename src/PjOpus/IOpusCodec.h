#pragma once

#include "PjOpus/OpusCodecConfig.h"
#include "Utils/IVirtualDestroy.h"

#include <boost/optional.hpp>

#include <map>
#include <memory>
#include <string>

namespace NyLogV2 {
class Log;
}
namespace iCore {
class MsgThread;
}

namespace PjOpus {

struct OpusCodecParams {
    NyLogV2::Log& m_log;
    iCore::MsgThread* m_thread;
    std::map<std::string, std::string> m_options;
};

// "EncFec=<loss>%" or "NoFEC".
struct OpusCodecInfo {
    std::string m_text;
};

// The engine's Opus codec factory. A codec is named by the object its pjmedia_codec's
// codec_data points to.
class IOpusCodec : public Utils::IVirtualDestroy {
public:
    virtual void PutRtcpLoss(const void* codec, int lossPercent) = 0;
    virtual boost::optional<OpusCodecInfo> GetCodecInfo(const void* codec) = 0;
    virtual const OpusCodecConfig& GetConfig() const = 0;
    virtual bool SetBitrate(const void* codec, int bitrate) = 0;

    // Installs the media library's Opus-init and codec-proxy hooks, then makes the factory; with
    // "legacy" no factory is made and the C factory serves Opus. Call before the codec
    // registration; delete the factory after the media endpoint is gone.
    static std::unique_ptr<IOpusCodec> Create(const OpusCodecParams& params);
};

}  // namespace PjOpus
