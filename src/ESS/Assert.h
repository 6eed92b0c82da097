#pragma once

#include <string>

#include "ESS/CppLocation.h"
#include "ESS/Throw.h"
#include "ESS/ToWide.h"

namespace ESS {

// A failed assertion: shown to the hooks (when processHooks), then the fatal end of the process
// (Platform::kFatalEndExitCode). Once here, the error mutex stays locked for the rest of the process, so other
// threads that raise or register hooks block. Returns true only when the process survived the
// fatal end; throws only a hook's HookRethrow.
bool RaiseAssertion(const std::wstring& message, const CppLocation& location, bool processHooks);

}  // namespace ESS

// Checked in every build; the message is the condition's source text.
#define ESS_ASSERT(cond)                                                        \
    do {                                                                        \
        if (!(cond))                                                            \
            ::ESS::RaiseAssertion(::ESS::ToWide(#cond), ESS_HERE, true);        \
    } while (false)

// The same where the report's text is given apart from the condition: the condition reads through
// other names than the text that the assertion is known by.
#define ESS_ASSERT_TEXT(cond, text)                                             \
    do {                                                                        \
        if (!(cond))                                                            \
            ::ESS::RaiseAssertion(::ESS::ToWide(text), ESS_HERE, true);         \
    } while (false)

// An unconditional failed assertion with a message of its own (wide or narrow).
#define ESS_HALT(msg) ::ESS::RaiseAssertion(::ESS::detail::Message(msg), ESS_HERE, true)
