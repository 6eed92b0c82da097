#include "AppUtils/internal/StartLogNodes.h"

#include "NyLogV2/LogRoot.h"

namespace AppUtils::detail {

namespace {

// Never destroyed: hooks may still log while static objects are being torn down.
NyLogV2::Log& MakeNode(const char* name)
{
    return *new NyLogV2::Log(NyLogV2::LogRoot::RootLog(), name);
}

}  // namespace

NyLogV2::Log& QtMsgLogNode()
{
    static NyLogV2::Log& node = MakeNode("QtMsg");
    return node;
}

NyLogV2::Log& EssLogNode()
{
    static NyLogV2::Log& node = MakeNode("ESS");
    return node;
}

NyLogV2::Log& LoadingLogNode()
{
    static NyLogV2::Log& node = MakeNode("Loading");
    return node;
}

NyLogV2::Log& HardwareLogNode()
{
    static NyLogV2::Log& node = MakeNode("Hardware");
    return node;
}

}  // namespace AppUtils::detail
