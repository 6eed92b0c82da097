// The stream factories of the media world: RTP streams from SDP pairs and the engine's players.
#include "VdiVoxmere/PjMedia.h"

#include "NyLogV2/StandardTags.h"
#include "PjShared/Describers.h"
#include "PjShared/DtmfMediaSource.h"
#include "PjShared/PjDtmfDetector.h"
#include "PjShared/SilenceMediaSource.h"
#include "Pjsua/MpgMediaSource.h"
#include "Utils/FileSystem.h"
#include "VdiVoxmere/RtpStream.h"
#include "VdiVoxmere/SpecStream.h"

namespace VdiVoxmere {

std::unique_ptr<IStream> PjMedia::CreateRtpStream(const VoxmereControl::StreamStartData& data,
                                                  const StreamBasicParams& params)
{
    const PjStreamInfo info(params.m_pEndpt, data.m_localSdp, data.m_remoteSdp);
    m_log.Add(NyLogV2::TagInfo, "StreamStarted '{}' stream-info from SDP: {}", params.m_name,
              PjShared::StreamInfoToString(info.Info()));
    return std::make_unique<Stream>(params, info);
}

std::unique_ptr<IStream> PjMedia::CreateFilePlayerStream(const std::wstring& path,
                                                         const PjShared::PjPlayer::Callback& cb,
                                                         const StreamBasicParams& params)
{
    std::unique_ptr<Pjsua::MpgMediaSource> src;
    try {
        src = std::make_unique<Pjsua::MpgMediaSource>(path);
    } catch (const Pjsua::MpgMediaSource::Mpg123MediaStreamException&) {
        // A file that cannot be played is not kept for the next try.
        if (!path.empty())
            Utils::RemoveFile(path);
        m_log.Add(NyLogV2::TagError, "Play file error.");
        throw;
    }
    auto player = std::make_unique<PjShared::PjPlayer>(m_log, std::move(src), cb);
    auto port = player->Port();
    return std::make_unique<SpecStream>(params, std::move(player), port, PjShared::PjPortConnectionRule::Player());
}

std::unique_ptr<IStream> PjMedia::CreateSilencePlayerStream(const StreamBasicParams& params)
{
    auto player = std::make_unique<PjShared::PjPlayer>(m_log, std::make_unique<PjShared::SilenceMediaSource>(),
                                                       PjShared::PjPlayer::Callback());
    auto port = player->Port();
    return std::make_unique<SpecStream>(params, std::move(player), port, PjShared::PjPortConnectionRule::Player());
}

std::unique_ptr<IStream> PjMedia::CreateDtmfPlayerStream(const VoxmereControl::DtmfPlayer& data,
                                                         const StreamBasicParams& params)
{
    auto src = std::make_unique<PjShared::DtmfMediaSource>(data.m_dtmf, data.m_withOffset);
    const std::string name = data.m_name;
    const bool withOffset = data.m_withOffset;
    auto player = std::make_unique<PjShared::PjPlayer>(
        m_log, std::move(src), [this, name, withOffset](PjShared::PjPlayer& p, PjShared::PjPlayer::Event e) {
            OnDtmfPlayed(name, withOffset, p, e);
        });
    auto port = player->Port();
    return std::make_unique<SpecStream>(params, std::move(player), port, PjShared::PjPortConnectionRule::Player());
}

std::unique_ptr<IStream> PjMedia::CreateDtmfDetectorStream(const std::string& name, const StreamBasicParams& params)
{
    auto detector = std::make_unique<PjShared::PjDtmfDetector>(m_log, [this, name](const std::string& text) {
        VoxmereControl::ClientEvent event;
        event.m_sender = name;
        event.m_type = VoxmereControl::ClientEventType(VoxmereControl::ClientEventType::DtmfDetected);
        event.m_data = {text};
        if (m_pClient != nullptr)
            m_pClient->SendEvent(event);
    });
    auto port = detector->Port();
    return std::make_unique<SpecStream>(params, std::move(detector), port, PjShared::PjPortConnectionRule::Listener());
}

}  // namespace VdiVoxmere
