#pragma once

#include <string>

namespace AppUtils {
class AppPaths;
}

namespace PjsAudioDev {

// The folder of the per-call wave dumps: "DebugCalls" under the report folder when it exists,
// otherwise "./"; empty without a report folder. The folder is never created here.
std::wstring DebugCallsPath(const AppUtils::AppPaths& paths);

}  // namespace PjsAudioDev
