#pragma once

#include "Utils/IVirtualDestroy.h"

#include <memory>

namespace AppUtils {

// The start-up of a program (or plug-in, with its own path as the only argument), on the main
// thread before any worker exists: records the program path and the split command line ("{" and
// "}" separators), writes "main()" on the log node "Loading", runs the delayed initialisers,
// hooks the error subsystem (records on "ESS") and Qt's messages (records on "QtMsg") into the
// log and writes the start banner to the debug log. The returned object removes the Qt hook and
// then the error hook when destroyed. A second call is a failed assertion.
std::unique_ptr<Utils::IVirtualDestroy> AppStartWithAsyncDest(int argc, const char* const* argv);

// Whether an entry "debug.mode" (file, folder, anything) lies in the recorded program's folder.
// The first call decides for the whole run; when true it makes sure the process has a console.
bool IsDebugMode();

// Set by a plug-in's start-up: debug mode then opens no console in the host's process.
extern bool g_suppressDebugConsole;

}  // namespace AppUtils
