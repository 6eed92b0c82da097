#include "Platform/WinImpl/ExitNotification.h"

namespace Platform {

ExitNotification& GetExitNotification()
{
    static ExitNotification* const notification = [] {
        auto* made = new ExitNotification;
        AddExitObserver([](const ExitInformation& info) { GetExitNotification().Notify(info); });
        return made;
    }();
    return *notification;
}

}  // namespace Platform
