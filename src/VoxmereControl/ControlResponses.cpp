#include "VoxmereControl/ControlResponses.h"

#include "NyMeta/Info.h"

namespace VoxmereControl {

// Fields in wire order.
std::shared_ptr<const NyMeta::Info> Error::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_err", &m_err);
    return info;
}

std::shared_ptr<const NyMeta::Info> ClientInfo::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_jsonInfo", &m_jsonInfo);
    info->AddField("m_ringtonExists", &m_ringtonExists);
    return info;
}

std::shared_ptr<const NyMeta::Info> ClientEvent::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_sender", &m_sender);
    info->AddField("m_type", &m_type);
    info->AddField("m_data", &m_data);
    return info;
}

std::shared_ptr<const NyMeta::Info> AudioDeviceListUpdate::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_speakers", &m_speakers);
    info->AddField("m_microphones", &m_microphones);
    return info;
}

std::shared_ptr<const NyMeta::Info> MicLevelTracking::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_level", &m_level);
    return info;
}

}  // namespace VoxmereControl
