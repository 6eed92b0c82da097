#pragma once

#include "Utils/IWorkerThread.h"

namespace PlatformMediaImpl {

// The process's worker "AudioWinThread", where volume observers are made and deleted. Made on
// first use and never destroyed: observers may still end while static objects go at exit.
Utils::IWorkerThread& GetAudioWorkThread();

}  // namespace PlatformMediaImpl
