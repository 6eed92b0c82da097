#include "VoxmereControl/TranspState.h"

namespace VoxmereControl {

const NyMeta::EnumRawInfo& TranspState::Table()
{
    static const char* const kNames[] = {"Disconnected", "Connected", "FatalError"};
    static const std::int32_t kValues[] = {0, 1, 2};
    static const NyMeta::EnumRawInfo kInfo{kNames, kValues, 3};
    return kInfo;
}

std::wstring TranspStateChange::ToString() const
{
    const std::string name = m_state.ToString();
    std::wstring text(name.begin(), name.end());
    if (!m_reason.empty() && m_reason != text)
        text += L" " + m_reason;
    return text;
}

}  // namespace VoxmereControl
