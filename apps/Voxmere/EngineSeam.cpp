#include "EngineEntry.h"

#include "NyLogV2/Log.h"
#include "NyLogV2/LogRoot.h"

namespace VoxmereApp {

// The media engine is not built yet: the entry stops here, after its checks and the set-up.
int RunEngine(const EngineStart& start)
{
    const std::string controller =
        start.m_controller ? start.m_controller->m_host + ":" + std::to_string(start.m_controller->m_port) : "none";
    PrintLine("Engine start: vdiMode " + start.m_vdiMode.ToString() + ", ppid " + std::to_string(start.m_parentPid) +
              ", controller " + controller);
    PrintLine("The media engine is not part of this build; exiting.");
    NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagInfo, "Exit!");
    return 1;
}

}  // namespace VoxmereApp
