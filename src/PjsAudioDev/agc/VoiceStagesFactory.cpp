#include "PjsAudioDev/agc/VoiceStagesFactory.h"

#include "PjsAudioDev/aec/NoiseCancellation.h"
#include "PjsAudioDev/aec/SBACPAec.h"
#include "PjsAudioDev/aec/WebRTCAec2.h"
#include "PjsAudioDev/agc/MicLevel.h"

namespace PjsAudioDev {

VoiceStages MakeVoiceStages()
{
    VoiceStages stages;
    stages.m_createWebRtcAec = &CreateWebRTCAec2;
    stages.m_createSbacpAec = &SBACPAec::Create;
    stages.m_createMicLevel = &CreateMicLevel;
    stages.m_createNoiseCancellation = &CreateNoiseCancellation;
    return stages;
}

}  // namespace PjsAudioDev
