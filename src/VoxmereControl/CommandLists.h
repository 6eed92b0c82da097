#pragma once

#include "VxProtocol/CommandList.h"

namespace VoxmereControl {

// The 14 requests, controller to engine; the position is the command id.
class RequestList final : public VxProtocol::CommandList {
public:
    RequestList();
};

// The 6 responses, engine to controller; only MicLevelTracking is quiet.
class RespList final : public VxProtocol::CommandList {
public:
    RespList();
};

}  // namespace VoxmereControl
