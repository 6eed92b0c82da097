#pragma once

#include <functional>
#include <memory>
#include <string>

#include "NyLogV2/IOutputDevice.h"

namespace NyLogV2 {

// Makes the output device of the "udp" direction for a "host:port" destination, sending or not
// from the start. The UDP output stands above the network library, which logs, so the program
// hands the log set-up a factory (NyLogV2::CreateLogUdpOutput) instead of the set-up making it.
using UdpOutputFactory = std::function<std::shared_ptr<IOutputDevice>(const std::string& destination, bool enabled)>;

}  // namespace NyLogV2
