#pragma once

#include <cstdint>

#include "Utils/IBasicInterface.h"

namespace iCore {

// Source of the check signatures carried by the message objects of one thread.
class ICheckGenerator : public Utils::IBasicInterface {
public:
    virtual std::uint32_t Generate() = 0;
};

}  // namespace iCore
