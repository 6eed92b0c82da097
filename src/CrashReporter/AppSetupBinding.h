#pragma once

namespace CrashReporter {

// Makes this handler the one the application set-up installs (KelbryAppSetup::InstallCrashHook)
// and the receiver of logging's attachments (its log file as "log"). Called once by a program at
// start-up, before the set-up runs.
void BindToAppSetup();

}  // namespace CrashReporter
