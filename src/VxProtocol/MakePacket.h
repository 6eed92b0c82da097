#pragma once

#include "NyMeta/ObjectBase.h"
#include "Utils/ByteArray.h"
#include "VxProtocol/PackHeader.h"

namespace VxProtocol {

// The bytes of one packet: the 26-byte header (dataSize and crc filled in) and msg's MessagePack
// payload, built in one array without moving the payload.
Utils::ByteArray MakePacketBytes(const PackHeader& header, const NyMeta::ObjectBase& msg);

template <class T>
Utils::ByteArray MakePacket(const PackHeader& header, const T& msg)
{
    return MakePacketBytes(header, msg);
}

}  // namespace VxProtocol
