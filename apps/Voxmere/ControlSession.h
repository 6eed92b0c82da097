#pragma once

#include "VoxmereControl/TransportArg.h"

namespace VoxmereApp {

// Runs the engine's control side on the engine thread "Voxmere" until that thread ends: the
// control client connects through arg and follows the transport's states; received commands are
// logged, not executed (no media engine in this build). When the transport leaves Connected the
// exit is requested: the transport is stopped at once and the thread after "VX_DelayExit" ms.
// selfDestroy (VDI mode NonActive) only changes how the thread is ended. Main thread.
void RunControlSession(const VoxmereControl::TransportArg& arg, bool selfDestroy);

}  // namespace VoxmereApp
