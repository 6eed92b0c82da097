#include "PlatformMedia/AudioWorkThread.h"

#include "ESS/Assert.h"
#include "Utils/Guarded/BackgroundThread.h"

namespace PlatformMediaImpl {

Utils::IWorkerThread& GetAudioWorkThread()
{
    static Utils::IWorkerThread* const g_pThread = Utils::BackgroundThread::Create("AudioWinThread").release();
    ESS_ASSERT(g_pThread);
    return *g_pThread;
}

}  // namespace PlatformMediaImpl
