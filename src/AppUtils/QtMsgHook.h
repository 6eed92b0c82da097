#pragma once

#include "Utils/QtMsgHandler.h"

#include <QString>

namespace AppUtils {

// "<file>:<line>[ <function>]" of a Qt message's context; a null context is a failed assertion
// "m_pContext != 0".
QString QtMsgLocation(const Utils::QtMsgHandler::Msg& msg);
// The context's category name.
QString QtMsgCategory(const Utils::QtMsgHandler::Msg& msg);

// The record of a Qt message: "[<category>] <text> @ <location>", the category part left out
// when it is empty or "default", the location part when it is empty.
QString QtMsgRecordText(const Utils::QtMsgHandler::Msg& msg);

// The start-up's hook: adds the record to the log node "QtMsg" under the message type's tag
// ("Info" for a type without one) when the node lets that level through. Always passes the
// message on.
Utils::QtMsgHandler::HookResult QtMsgHook(const Utils::QtMsgHandler::Msg& msg);

}  // namespace AppUtils
