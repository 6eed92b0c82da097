#include "SBACP/EchoStages.h"

#include <string.h>

void C_AdaptDelay::Construct()
{
    m_maxDelayBlocks = 32;
    m_sections = 8;
    m_freeze = false;
    Restart();
}

void C_AdaptDelay::Restart()
{
    m_delayBlock = 0;
    m_delayChange = false;
    m_delayUpdate = false;
}

void C_PingDelay::Construct()
{
    m_freqBin1 = 8;  // 800 Hz
    m_freqBin2 = 30; // 3000 Hz
    m_delayMin = 0;
    m_delayMax = 160;
    Restart();
}

void C_PingDelay::Restart()
{
    m_delay = 0;
    m_detect = false;
    m_timeout = false;
    memset(m_sendHistory, 0, sizeof(m_sendHistory));
    m_sendPos = 0;
}

void C_ClockSkew::Construct()
{
    m_bin = 80;
    m_averaging = 400;
    m_threshold = 0.1f; // 20 dB
    Restart();
}

void C_ClockSkew::Restart()
{
    m_delta = 0;
    m_update = false;
    m_active = false;
}

void C_EchoCanceller::Construct()
{
    static const bool kDefaults[kFlags] = {true, true, true, true, true, true, true, false,
                                           true, false, true, true, false, false, false};
    memcpy(m_enable, kDefaults, sizeof(m_enable));
    m_bandLimitBins = 160;
    m_numMics = 1;
    m_forgetDecRatio = 20;
    m_agcReference = 0.1f;       // -20 dB
    m_agcNoiseLimit = 231.70474f; // -40 dB
    Restart();
}

void C_EchoCanceller::Restart()
{
    m_steeredMic = m_numMics > 0 ? 0 : -1;
    m_freeze = false;
    m_clipFlag = false;
    m_fullBandERL = 100.0f;
    m_fullBandERLE = 1.0f;
    m_talkState = 0;
    m_signalDetect = false;
    m_speakerDetect = false;
    m_speechDetect = false;
    m_dualTone = false;
    m_rescueFlag = false;
    m_resEchoDetect = false;
    m_singleTalk = false;
    m_doubleTalk = false;
    m_agcSpeechPower = m_agcReference * m_agcReference * 536870912.0f; // the target power
    m_agcGain = 1.0f;
}
