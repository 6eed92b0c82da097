#pragma once

#include "ESS/Exception.h"

namespace VxProtocol {

// A received packet refused by its checks or its decoding: "Bad incoming packet <packet text with
// payload dump>; <reason>".
class BadIncomingPacket : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// A received header refused before its payload is read: a CRC mismatch, or a payload size above
// kMaxPayloadSize. The stream has no marker to resynchronise on, so the connection is unusable.
class BadIncomingHeader : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

}  // namespace VxProtocol
