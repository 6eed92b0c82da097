// The media engine program: the start-up of the application framework, then one app item.
#include "AppUtils/AppStart.h"
#include "Utils/AppEntry.h"
#include "Utils/DebugLogFile.h"

int main(int argc, char** argv)
{
    std::unique_ptr<Utils::IVirtualDestroy> start = AppUtils::AppStartWithAsyncDest(argc, argv);
    const bool debugMode = AppUtils::IsDebugMode();
    const int result = Utils::AppEntry::Run("app", debugMode);
    Utils::WriteDebugLogA("main() completed", true);
    start.reset();
    return result;
}
