#pragma once

#include <map>
#include <string>

namespace PjOpus {

// The Opus settings shared by the factory, its codecs and their FEC tuners (each holds a copy).
struct OpusCodecConfig {
    bool m_legacy = false;
    bool m_fecEnabled = true;
    int m_fecLoss = 15;
    int m_jbWrapPreCache = 2;
    int m_jbWrapLostN = 0;
    bool m_tracing = false;
    bool m_cbr = false;
    int m_encBitrate = 32000;
    int m_maxBitrate = 40000;
    int m_fecTuneIntervalMs = 22000;
    int m_fecTuneMinLoss = 0;
    int m_fecTuneMaxLoss = 40;
    int m_vbrDebugValue = -1;
    bool m_vbrOutbound = true;
    bool m_vbrInbound = true;

    // Defaults replaced by the keys present; a value that does not convert ends the process.
    static OpusCodecConfig Parse(const std::map<std::string, std::string>& options);
};

}  // namespace PjOpus
