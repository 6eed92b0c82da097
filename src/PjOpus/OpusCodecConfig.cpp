#include "PjOpus/OpusCodecConfig.h"

#include "Utils/MapExtract.h"

namespace PjOpus {

namespace {

template <class T>
void Read(const std::map<std::string, std::string>& options, const char* key, T& field)
{
    if (const boost::optional<T> v = Utils::Extract<T>(options, key, true))
        field = *v;
}

}  // namespace

OpusCodecConfig OpusCodecConfig::Parse(const std::map<std::string, std::string>& options)
{
    OpusCodecConfig c;
    Read(options, "legacy", c.m_legacy);
    Read(options, "FecLoss", c.m_fecLoss);
    Read(options, "JbWrapPreCache", c.m_jbWrapPreCache);
    Read(options, "JbWrapLostN", c.m_jbWrapLostN);
    Read(options, "tracing", c.m_tracing);
    Read(options, "FecTuneIntervalMs", c.m_fecTuneIntervalMs);
    Read(options, "FecTuneMinLoss", c.m_fecTuneMinLoss);
    Read(options, "FecTuneMaxLoss", c.m_fecTuneMaxLoss);
    Read(options, "CBR", c.m_cbr);
    Read(options, "EncBitrate", c.m_encBitrate);
    Read(options, "MaxBitrate", c.m_maxBitrate);
    c.m_fecEnabled = (c.m_fecLoss >= 0);
    Read(options, "VbrDebugValue", c.m_vbrDebugValue);
    Read(options, "VbrOutbound", c.m_vbrOutbound);
    Read(options, "VbrInbound", c.m_vbrInbound);
    return c;
}

}  // namespace PjOpus
