#pragma once

#include <string>

namespace iCore {

class MsgObjectBase;

// The most derived class name of a timer's owner, for reports.
std::string TimerOwnerInformation(const MsgObjectBase* pOwner);

}  // namespace iCore
