#pragma once

#include <cstdint>

#include "Utils/Atomic.h"

namespace iCore {

// The check signature of a message object. A message records it when made and compares it when
// run, so a message for an object whose memory was reused for another one is caught.
class ICheckObject {
public:
    // A signature of 0 is not checked; any other must equal the current one.
    void SignatureCheck(std::int32_t signature) const;

    std::int32_t CheckSignature() const { return m_checkSignature.Get(); }

protected:
    ICheckObject() = default;
    ~ICheckObject() = default;

    Utils::Atomic<std::int32_t> m_checkSignature{0};
};

}  // namespace iCore
