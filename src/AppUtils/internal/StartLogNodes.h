#pragma once

#include "NyLogV2/Log.h"

namespace AppUtils::detail {

// The start-up's log nodes under the root, made on first use and kept for the process:
// "QtMsg" (Qt's messages), "ESS" (raised errors), "Loading" (the "main()" line), "Hardware" (the
// hardware report's notes).
NyLogV2::Log& QtMsgLogNode();
NyLogV2::Log& EssLogNode();
NyLogV2::Log& LoadingLogNode();
NyLogV2::Log& HardwareLogNode();

}  // namespace AppUtils::detail
