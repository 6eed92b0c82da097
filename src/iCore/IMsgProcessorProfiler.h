#pragma once

#include <boost/shared_ptr.hpp>

#include "Utils/IBasicInterface.h"

namespace iCore {

class MsgBase;

// Told around every message a processor runs.
class IMsgProcessorProfiler : public Utils::IBasicInterface {
public:
    virtual void MsgStarted(boost::shared_ptr<MsgBase>& msg) = 0;
    // Also after a message that threw.
    virtual void MsgFinished(boost::shared_ptr<MsgBase>& msg) = 0;
};

}  // namespace iCore
