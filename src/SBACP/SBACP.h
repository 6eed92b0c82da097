// The SBACP acoustic echo canceller's API object: 16 kHz, 10 ms frames of 160 floats holding
// unscaled 16-bit values (full scale +-32768). One object per audio stream; the host serialises
// every call on one object. Objects are independent of each other.
#pragma once

#include <stdint.h>

struct C_SBACPCore;

enum {
    AEC_ENABLE = 0,
    RESCUE_ENABLE = 1,
    POSTFILTER_ENABLE = 2,
    NOISE_RED_ENABLE = 3,
    TX_EQ_ENABLE = 4,
    SPEECH_DET_ENABLE = 5,
    TX_AGC_ENABLE = 6,
    HALF_DUPLEX_ENABLE = 7,
    RX_LIMITER_ENABLE = 8,
    RX_LOSS_ENABLE = 9,
    DUALTONE_DET_ENABLE = 10,
    ADAPT_DELAY_ENABLE = 11,
    TX_MUTE_ENABLE = 12,
    RX_MUTE_ENABLE = 13,
    USER_TEST_ENABLE = 14,
};

class C_SBACP {
public:
    // Ends the process through FatalError when the core cannot be allocated.
    C_SBACP();
    ~C_SBACP();
    C_SBACP(const C_SBACP&) = delete;
    C_SBACP& operator=(const C_SBACP&) = delete;

    const char* GetVer() const { return "01.24Z"; }
    const char* GetDate() const { return "12/13/13"; }
    const char* GetProdID() const { return "SBACP_16kHz_10ms"; }
    const char* GetPlatform() const { return "Win32-Float"; }
    int GetSampleRate() const { return 16000; }
    int GetFrameSize() const { return 160; }

    // One played frame; `in` is work space and may be `out`. Also keeps `out` as echo reference.
    void ProcessRx(float* in, float* out);
    // One captured frame per microphone (GetNumberOfMics entries); writes the cancelled frame.
    void ProcessTx(float** mics, float* out);
    // Per-frame probe step, once after each ProcessRx; inert while no probe format is chosen.
    void UpdateProbes();

    void Restart();
    void SetProbeMode(int mode);
    int GetProbeMode() const;
    void SetProbePeriod_ms(int ms);

    int GetAudioDelayMin() const;
    int GetAudioDelayMax() const;
    int GetAudioDelay() const;
    bool GetDelayChange() const;
    bool GetDelayUpdate() const;
    int GetMicDelayLineDepth() const;
    int GetMicDelayLineDepthMax() const { return 31; }
    int GetSpkDelayLineDepth() const;
    int GetSpkDelayLineDepthMax() const { return 31; }

    float GetMicGain_dB() const;
    float GetMicLevel_dB() const;
    float GetSpkLevel_dB() const;
    float GetVolume_dB() const;
    float GetTxAGC_Ref_dB() const;
    float GetTxNoiseMax_dB() const;
    float GetTxAGC_SpeechLevel_dB() const;
    float GetFullBandERL_dB() const;
    float GetFullBandERLE_dB() const;

    int GetNumberOfMics() const;
    bool GetEnable(int index) const;
    bool GetFreeze() const;
    int GetForgetDecRatio() const;
    int GetBandLimitMode() const;
    bool GetSignalDetect() const;
    bool GetSpeakerDetect() const;
    bool GetSpeechDetect() const;
    int GetTestMode() const;
    int GetPingFreq1() const;
    int GetPingFreq2() const;
    int GetPingDelayMin() const;
    int GetPingDelayMax() const;
    int GetPingDelay() const;
    bool GetPingDetect() const;
    bool GetPingTimeout() const;
    float GetClockSkewDelta() const;
    bool GetClockSkewUpdate() const;

    // The core, for settings that the console commands make.
    C_SBACPCore* GetCore() const { return m_core; }

private:
    C_SBACPCore* m_core;
};
