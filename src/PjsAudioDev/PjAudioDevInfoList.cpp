/*
 * Takes one listing of the media library's audio device records and gives their names, widened
 * from narrow text and split by direction, without the engine's own driver.
 */
#include "PjsAudioDev/PjAudioDevInfoList.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include <pjsua-lib/pjsua.h>

#include "ESS/Assert.h"
#include "PjShared/Helpers.h"

namespace PjsAudioDev {

namespace {

constexpr const char* kOwnDriver = "Kelbry";

// Reads a fixed-size char field up to its first NUL or its end, so a field that fills its array
// without a terminator is not read past.
std::string_view CText(const char* text, std::size_t capacity)
{
    return std::string_view(text, strnlen(text, capacity));
}

}  // namespace

PjAudioDevInfoList::PjAudioDevInfoList(NyLogV2::Log& parentLog)
{
    // Sized to what is there: a full-size table per list costs more than the listing itself.
    unsigned count = std::clamp(pjmedia_aud_dev_count(), 1u, kMaxDevices);
    std::vector<pjmedia_aud_dev_info> info(count);
    // The call writes at most count records and sets count to how many it wrote; with no devices,
    // the one-record table shrinks to 0. A failed call leaves m_info empty.
    if (PjShared::Helpers::PjsExecApi(
            parentLog, [&] { return pjsua_enum_aud_devs(info.data(), &count); }, L"pjsua_enum_aud_devs", false)) {
        info.resize(count);
        m_info = std::move(info);
    }
}

const pjmedia_aud_dev_info& PjAudioDevInfoList::At(std::size_t index) const
{
    ESS_ASSERT(index < m_info.size());
    return m_info[index];
}

std::wstring PjAudioDevInfoList::DeviceNameAt(std::size_t index) const
{
    ESS_ASSERT(index < m_info.size());
    const std::string_view name = CText(m_info[index].name, sizeof(m_info[index].name));
    // Plain ASCII reads the same in every code page the system uses: widened without the codec.
    if (std::all_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x80; }))
        return std::wstring(name.begin(), name.end());
    return PjShared::Helpers::WideFromCString(std::string(name).c_str());
}

PjAudioDevInfoList::NamesByDir PjAudioDevInfoList::NamesByDirection() const
{
    NamesByDir names;
    for (std::size_t i = 0; i < m_info.size(); ++i) {
        if (CText(m_info[i].driver, sizeof(m_info[i].driver)) == kOwnDriver)
            continue;
        std::wstring name = DeviceNameAt(i);
        // A device with neither direction is left out; one with both is copied into the input list
        // and moved into the output list.
        const bool input = m_info[i].input_count != 0;
        if (m_info[i].output_count != 0) {
            if (input)
                names.m_input.push_back(name);
            names.m_output.push_back(std::move(name));
        } else if (input) {
            names.m_input.push_back(std::move(name));
        }
    }
    return names;
}

}  // namespace PjsAudioDev
