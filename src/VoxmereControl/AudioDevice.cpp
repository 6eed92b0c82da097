#include "VoxmereControl/AudioDevice.h"

#include "NyMeta/Info.h"

namespace VoxmereControl {

// Fields in wire order.
std::shared_ptr<const NyMeta::Info> AudioDevice::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_pjName", &m_pjName);
    info->AddField("m_uiName", &m_uiName);
    return info;
}

std::shared_ptr<const NyMeta::Info> AudioDeviceList::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_devices", &m_devices);
    info->AddField("m_input", &m_input);
    info->AddField("m_default", &m_default);
    return info;
}

}  // namespace VoxmereControl
