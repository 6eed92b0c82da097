#pragma once

#include <memory>

#include "Utils/Guarded/AppEntry.h"
#include "VdiVoxmere/Executor.h"

namespace VdiVoxmere {

// Items "Voxmere" and "app": exactly "vdiMode ppid [host:port]" (else "entry arg: vdiMode ppid
// [host:port]" and -1), a known VDI mode name (else "wrong arg: vdiMode" and -1), a decimal parent
// id and an int port (else the conversion's exception leaves the item). Then the engine runs until
// it ends itself; "Exit!" and 0.
int RunEntry(const Utils::ArgStringList& params);
int RunAppEntry(const Utils::ArgStringList& params);

// The program's parts of the engine: the one place where the device layer, the voice stages and
// the codec join it (EngineSeam.cpp).
std::unique_ptr<IEngineServicesFactory> CreateProgramServices();

}  // namespace VdiVoxmere
