#include "PjsAudioDev/aec/AecInfo.h"

#include <cstdio>

#include "ESS/Assert.h"
#include "SBACP/SBACP.h"

namespace PjsAudioDev::AecInfoImpl {

namespace {

std::string Text(const char* s)
{
    return s != nullptr ? std::string(s) : std::string("<NULL>");
}

std::string Int(int v)
{
    return std::to_string(v);
}

std::string Byte(bool v)
{
    return std::to_string(static_cast<unsigned>(static_cast<unsigned char>(v)));
}

std::string Float(float v)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%f", static_cast<double>(v));
    return buf;
}

}  // namespace

std::string Format(const Pairs& res, const std::string& indent)
{
    // The first of the longest names sets the column.
    auto i = res.end();
    for (auto it = res.begin(); it != res.end(); ++it) {
        if (i == res.end() || it->first.size() > i->first.size())
            i = it;
    }
    ESS_ASSERT(i != res.end());
    const std::size_t width = i->first.size() + 1;
    std::string out;
    for (const auto& [name, value] : res) {
        out += indent;
        out += name;
        if (name.size() < width)
            out.append(width - name.size(), ' ');
        out += ": ";
        out += value;
        out += "\n";
    }
    return out;
}

Pairs ValuesList(const C_SBACP& a)
{
    return {
        {"GetVer", Text(a.GetVer())},
        {"GetDate", Text(a.GetDate())},
        {"GetProdID", Text(a.GetProdID())},
        {"GetPlatform", Text(a.GetPlatform())},
        {"GetSampleRate", Int(a.GetSampleRate())},
        {"GetFrameSize", Int(a.GetFrameSize())},
        {"GetAudioDelayMin", Int(a.GetAudioDelayMin())},
        {"GetAudioDelayMax", Int(a.GetAudioDelayMax())},
        {"GetDelayChange", Byte(a.GetDelayChange())},
        {"GetDelayUpdate", Byte(a.GetDelayUpdate())},
        {"GetAudioDelay", Int(a.GetAudioDelay())},
        {"GetNumberOfMics", Int(a.GetNumberOfMics())},
        {"GetMicGain_dB", Float(a.GetMicGain_dB())},
        {"GetMicLevel_dB", Float(a.GetMicLevel_dB())},
        {"GetSpkLevel_dB", Float(a.GetSpkLevel_dB())},
        {"GetVolume_dB", Float(a.GetVolume_dB())},
        {"GetTxAGC_Ref_dB", Float(a.GetTxAGC_Ref_dB())},
        {"GetTxNoiseMax_dB", Float(a.GetTxNoiseMax_dB())},
        {"GetTxAGC_SpeechLevel_dB", Float(a.GetTxAGC_SpeechLevel_dB())},
        {"GetFullBandERL_dB", Float(a.GetFullBandERL_dB())},
        {"GetFullBandERLE_dB", Float(a.GetFullBandERLE_dB())},
        {"GetFreeze", Byte(a.GetFreeze())},
        {"GetForgetDecRatio", Int(a.GetForgetDecRatio())},
        {"GetBandLimitMode", Int(a.GetBandLimitMode())},
        {"GetTestMode", Int(a.GetTestMode())},
        {"GetPingFreq1", Int(a.GetPingFreq1())},
        {"GetPingFreq2", Int(a.GetPingFreq2())},
        {"GetPingDelayMin", Int(a.GetPingDelayMin())},
        {"GetPingDelayMax", Int(a.GetPingDelayMax())},
        {"GetPingDetect", Byte(a.GetPingDetect())},
        {"GetPingTimeout", Byte(a.GetPingTimeout())},
        {"GetPingDelay", Int(a.GetPingDelay())},
        {"GetClockSkewDelta", Float(a.GetClockSkewDelta())},
        {"GetClockSkewUpdate", Byte(a.GetClockSkewUpdate())},
        {"GetSignalDetect", Byte(a.GetSignalDetect())},
        {"GetSpeechDetect", Byte(a.GetSpeechDetect())},
        {"GetSpeakerDetect", Byte(a.GetSpeakerDetect())},
        {"GetMicDelayLineDepth", Int(a.GetMicDelayLineDepth())},
        {"GetMicDelayLineDepthMax", Int(a.GetMicDelayLineDepthMax())},
        {"GetSpkDelayLineDepth", Int(a.GetSpkDelayLineDepth())},
        {"GetSpkDelayLineDepthMax", Int(a.GetSpkDelayLineDepthMax())},
        {"GetProbeMode", Int(a.GetProbeMode())},
    };
}

Pairs FlagsText(const C_SBACP& a)
{
    static const char* const kNames[] = {
        "AEC_ENABLE",          "RESCUE_ENABLE",       "POSTFILTER_ENABLE", "NOISE_RED_ENABLE", "TX_EQ_ENABLE",
        "SPEECH_DET_ENABLE",   "TX_AGC_ENABLE",       "HALF_DUPLEX_ENABLE", "RX_LIMITER_ENABLE", "RX_LOSS_ENABLE",
        "DUALTONE_DET_ENABLE", "ADAPT_DELAY_ENABLE", "TX_MUTE_ENABLE",    "RX_MUTE_ENABLE",   "USER_TEST_ENABLE",
    };
    Pairs flags;
    for (int i = 0; i < 15; ++i)
        flags.emplace_back(kNames[i], a.GetEnable(i) ? "1" : "-");
    return flags;
}

std::string StateText(const C_SBACP& aec)
{
    return Format(ValuesList(aec), "") + "FLAGS: \n" + Format(FlagsText(aec), "    ");
}

}  // namespace PjsAudioDev::AecInfoImpl
