#pragma once

#include <ostream>

#include "Utils/Guarded/AppEntry.h"

namespace CrashReporterTestUtils {

// The app item "CrasherEntry": installs the crash handler (mode "Procdump", whose fault filter
// watches when the dump tool is not beside the program; reports under the per-user data folder's
// "CrashReports/<version>"), then crashes as "crash_type [thread_name]" say; any other number of
// parameters prints the usage and the help to out and returns -1.
int CrasherEntry(const Utils::ArgStringList& params, std::ostream& out);

}  // namespace CrashReporterTestUtils
