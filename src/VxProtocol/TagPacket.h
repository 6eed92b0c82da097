#pragma once

#include "NyLogV2/Tag.h"

namespace VxProtocol {

// Level 16 ("User"): when a node has it enabled, packet lines carry a dump of the payload.
class TagPacket final : public NyLogV2::UserTag {};

// The process-wide instance, made at static initialisation.
const TagPacket& PacketTag();

}  // namespace VxProtocol
