#include "VoxmereControl/ControlRequests.h"

#include "NyMeta/Info.h"

namespace VoxmereControl {

// Fields in wire order.
std::shared_ptr<const NyMeta::Info> StreamStartData::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_name", &m_name);
    info->AddField("m_localSdp", &m_localSdp);
    info->AddField("m_remoteSdp", &m_remoteSdp);
    return info;
}

std::shared_ptr<const NyMeta::Info> StreamStopData::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_name", &m_name);
    return info;
}

std::shared_ptr<const NyMeta::Info> GlobalState::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_muted", &m_muted);
    info->AddField("m_micTrackiinkEnabled", &m_micTrackiinkEnabled);
    return info;
}

std::shared_ptr<const NyMeta::Info> DtmfData::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_streamName", &m_streamName);
    info->AddField("m_digits", &m_digits);
    return info;
}

std::shared_ptr<const NyMeta::Info> DtmfPlayer::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_name", &m_name);
    info->AddField("m_dtmf", &m_dtmf);
    info->AddField("m_withOffset", &m_withOffset);
    return info;
}

std::shared_ptr<const NyMeta::Info> DtmfDetector::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_name", &m_name);
    info->AddField("m_start", &m_start);
    return info;
}

std::shared_ptr<const NyMeta::Info> SetAudioDeviceRequest::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_microphone", &m_microphone);
    info->AddField("m_speaker", &m_speaker);
    return info;
}

std::shared_ptr<const NyMeta::Info> SetSpkDigitalLevel::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_level", &m_level);
    return info;
}

std::shared_ptr<const NyMeta::Info> SetMicDigitalLevel::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_level", &m_level);
    return info;
}

std::shared_ptr<const NyMeta::Info> MicLevelTrackingEnable::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_enable", &m_enable);
    return info;
}

std::shared_ptr<const NyMeta::Info> AgcCtrl::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_enable", &m_enable);
    return info;
}

std::shared_ptr<const NyMeta::Info> TestAudioDev::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("_", &_);
    return info;
}

std::shared_ptr<const NyMeta::Info> SpkMp3Binary::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_data", &m_data);
    return info;
}

}  // namespace VoxmereControl
