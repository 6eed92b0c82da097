#include "VoxmereControl/DevVolume.h"

#include "NyMeta/Info.h"

namespace VoxmereControl {

// Fields in wire order.
std::shared_ptr<const NyMeta::Info> DevVolume::CreateInfo() const
{
    auto info = std::make_shared<NyMeta::Info>(this);
    info->AddField("m_deviceType", &m_deviceType);
    info->AddField("m_deviceName", &m_deviceName);
    info->AddField("m_deviceVolume", &m_deviceVolume);
    return info;
}

}  // namespace VoxmereControl
