#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <pjmedia/audiodev.h>

#include "NyLogV2/Log.h"

namespace PjsAudioDev {

// A snapshot of the media library's device records in its index order (at most 64); empty when
// the library cannot list them. Needs a live media endpoint.
class PjAudioDevInfoList {
public:
    static constexpr unsigned kMaxDevices = 64;

    struct NamesByDir {
        std::vector<std::wstring> m_input;
        std::vector<std::wstring> m_output;
    };

    explicit PjAudioDevInfoList(NyLogV2::Log& parentLog);

    std::size_t Size() const { return m_info.size(); }
    const pjmedia_aud_dev_info& At(std::size_t index) const;
    // The record's name from the system code page; an index past the end is a failed assertion
    // "index < m_info.size()".
    std::wstring DeviceNameAt(std::size_t index) const;
    // The names of the real devices (the engine's own driver "Kelbry" left out) by direction; a
    // device with both directions is in both lists.
    NamesByDir NamesByDirection() const;

private:
    std::vector<pjmedia_aud_dev_info> m_info;
};

}  // namespace PjsAudioDev
