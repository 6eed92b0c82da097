#include "VxProtocol/TagPacket.h"

namespace VxProtocol {

namespace {
// Never destroyed: packets may be logged from static destructors of other units.
const TagPacket* const g_tagPacket = new TagPacket;
}  // namespace

const TagPacket& PacketTag()
{
    return *g_tagPacket;
}

}  // namespace VxProtocol
