#include "VxProtocol/MakePacket.h"

#include <cstring>

#include "ESS/Assert.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"

namespace VxProtocol {

Utils::ByteArray MakePacketBytes(const PackHeader& header, const NyMeta::ObjectBase& msg)
{
    // The header's place, filled last.
    Utils::ByteArray serealizedData(HeaderSize(), std::uint8_t{0});
    NyMeta::NyMetaMsgpackSerializer::Serialize(msg, serealizedData);
    ESS_ASSERT(serealizedData.Size() >= HeaderSize());
    const Utils::ByteArray headerBytes = MakeHeader(header, serealizedData.Size() - HeaderSize());
    ESS_ASSERT(headerBytes.Size() == HeaderSize());
    std::memcpy(serealizedData.MutableData(), headerBytes.Data(), HeaderSize());
    return serealizedData;
}

}  // namespace VxProtocol
