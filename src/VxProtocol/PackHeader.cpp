#include "VxProtocol/PackHeader.h"

#include <boost/endian/conversion.hpp>

#include "Utils/Crc32.h"

namespace VxProtocol {

namespace {

constexpr std::uint32_t kCrcPartSize = 18;
constexpr std::uint32_t kWireSize = kCrcPartSize + 8;

void WriteCrcPart(const PackHeader& h, std::uint8_t* p)
{
    p[0] = h.isRequest;
    p[1] = h.quiet;
    boost::endian::store_big_s32(p + 2, h.cmd.Value());
    boost::endian::store_big_s32(p + 6, h.contextToDispatch.Value());
    boost::endian::store_big_s32(p + 10, h.contextToReply.Value());
    boost::endian::store_big_s32(p + 14, h.ver);
}

}  // namespace

std::uint32_t HeaderSize()
{
    static const std::uint32_t size = WriteHeader(StreamPackHeader{}).Size();
    return size;
}

Utils::ByteArray WriteHeader(const StreamPackHeader& h)
{
    std::uint8_t bytes[kWireSize];
    WriteCrcPart(h, bytes);
    boost::endian::store_big_u32(bytes + kCrcPartSize, h.dataSize);
    boost::endian::store_big_u32(bytes + kCrcPartSize + 4, h.crc);
    return Utils::ByteArray(bytes, kWireSize);
}

std::uint32_t HeaderCrc(const PackHeader& h)
{
    std::uint8_t bytes[kCrcPartSize];
    WriteCrcPart(h, bytes);
    return Utils::Crc32::Compute(bytes, kCrcPartSize, 0xFFFFFFFFu, /*invert=*/true);
}

Utils::ByteArray MakeHeader(const PackHeader& h, std::uint32_t payloadSize)
{
    StreamPackHeader full;
    static_cast<PackHeader&>(full) = h;
    full.dataSize = payloadSize;
    full.crc = HeaderCrc(h);
    return WriteHeader(full);
}

StreamPackHeader ParseHeader(const std::uint8_t* p)
{
    StreamPackHeader h;
    h.isRequest = p[0];
    h.quiet = p[1];
    h.cmd = CommandId(boost::endian::load_big_s32(p + 2));
    h.contextToDispatch = ContextId(boost::endian::load_big_s32(p + 6));
    h.contextToReply = ContextId(boost::endian::load_big_s32(p + 10));
    h.ver = boost::endian::load_big_s32(p + 14);
    h.dataSize = boost::endian::load_big_u32(p + kCrcPartSize);
    h.crc = boost::endian::load_big_u32(p + kCrcPartSize + 4);
    return h;
}

}  // namespace VxProtocol
