#pragma once

#include <exception>

#include "Utils/IBasicInterface.h"

namespace iCore {

class MsgBase;

// Sees a std::exception that a message threw; setting handled swallows it.
class IMsgProcessorErrorHook : public Utils::IBasicInterface {
public:
    virtual void OnMsgException(const std::exception& e, MsgBase& msg, bool& handled) = 0;
};

}  // namespace iCore
