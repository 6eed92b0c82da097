#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <pjmedia-audiodev/audiodev_imp.h>

#include "NyLogV2/Log.h"

namespace PjsAudioDev {

// The driver's name in the media library.
inline constexpr const char* kProxyDriverName = "Kelbry";

// The name a device N of driver D is published under: "N@D" when it fits the library's 63 bytes,
// else N with its last character raised by one (shortened until that fits). Bytes in the system
// code page.
std::string ComposeDeviceName(const std::string& name, const std::string& driver);

// One device the engine's driver publishes: a real device of another driver under a name of its
// own, or the dummy microphone without a real device. Engine thread.
class Device {
public:
    // libIdx: a global index, or the library's default capture (-1) or playback (-2) device; one it
    // cannot resolve is a failed assertion with the status's text.
    Device(const NyLogV2::Log& parent, std::int32_t libIdx, bool input, bool output, unsigned defaultRate);
    // The dummy microphone.
    Device(const NyLogV2::Log& parent, unsigned defaultRate);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The library's default parameters of the device, at the device's default rate; localIdx is
    // the device's index in the engine's driver.
    pj_status_t GetDefaultParam(pjmedia_aud_param& param, unsigned localIdx) const;

    pjmedia_aud_dev_factory& OrigFactory() const;
    pjmedia_aud_dev_factory_op& OrigOp() const;

    bool IsDummy() const { return m_isDummy; }
    bool IsInput() const { return m_isInput; }
    bool IsOutput() const { return m_isOutput; }
    unsigned OrigLocalIdx() const { return m_origLocalIdx; }
    const pjmedia_aud_dev_info& Info() const { return *m_pjmediaInfo; }

private:
    void InitPjmediaDevInfo(unsigned defaultRate);

    const bool m_isDummy;
    const bool m_isInput;
    const bool m_isOutput;
    NyLogV2::Log m_log;
    pjmedia_aud_dev_factory* m_pOrigFactory = nullptr;
    unsigned m_origLocalIdx = 0;
    std::unique_ptr<pjmedia_aud_dev_info> m_pjmediaInfo;
};

}  // namespace PjsAudioDev
