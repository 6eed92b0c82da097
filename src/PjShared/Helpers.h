#pragma once

#include <string>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"

namespace PjShared::Helpers {

// The status and text of a failed library call.
struct ApiErrorDetails {
    int code = 0;
    std::wstring text;
};

// Runs fn, a library call named name: success logs "PJ call '<name>' OK" under TagApi and gives
// true; a failure logs "PJ call '<name>' failed: <text>" under Warning, ends the process with
// that text when assertOnError, fills details when given and gives false. An empty fn is a
// failed assertion "fn".
bool PjsExecApi(NyLogV2::Log& log, const boost::function<int()>& fn, const std::wstring& name,
                bool assertOnError, ApiErrorDetails* details = nullptr);

// The text of a library status; the engine's own driver codes 170001..170004 by their names.
std::wstring ResolveErrorDesc(int status);

// A narrow C string in the system code page as wide text; null gives "".
std::wstring WideFromCString(const char* s);

}  // namespace PjShared::Helpers
