#pragma once

#include <string>
#include <type_traits>

#include "ESS/BaseException.h"
#include "ESS/Exception.h"
#include "ESS/ExceptionHook.h"
#include "ESS/TutException.h"
#include "ESS/ToWide.h"

namespace ESS {

namespace detail {

// Whether the throw protocol attaches a stack trace to e (INoStackTrace and a live
// ExceptionStackTraceScopedDisabler on the calling thread both turn it off).
bool WantsStackTrace(const BaseException& e);

inline std::wstring Message(const std::wstring& text) { return text; }
inline std::wstring Message(const wchar_t* text) { return text; }
inline std::wstring Message(const std::string& text) { return ToWide(text); }
inline std::wstring Message(const char* text) { return ToWide(text); }

}  // namespace detail

// The throw protocol: attach the stack trace, show the exception to every hook, throw a copy as
// class X. A hook's HookRethrow leaves in place of the exception.
template <class X>
[[noreturn]] void DoThrow(X e)
{
    static_assert(std::is_base_of_v<BaseException, X>, "only ESS exceptions go through DoThrow");
    if (detail::WantsStackTrace(e))
        AttachStackTrace(e);
    ProcessHook(&e);
    throw e;
}

[[noreturn]] void ThrowException(const CppLocation& location, const std::wstring& message);
[[noreturn]] void ThrowTutException(const std::wstring& message, const CppLocation& location);

}  // namespace ESS

// Raises ExClass (constructed from a wide message and a location) through the throw protocol.
// msg may be wide or narrow; narrow text is taken in the locale code page.
#define ESS_THROW(ExClass, msg) ::ESS::DoThrow(ExClass(::ESS::detail::Message(msg), ESS_HERE))

// Raises a plain ESS::Exception.
#define ESS_THROW_MSG(msg) ::ESS::ThrowException(ESS_HERE, ::ESS::detail::Message(msg))

// Raises ESS::TutException with the condition text when cond is false.
#define ESS_TUT_CHECK(cond)                                                     \
    do {                                                                        \
        if (!(cond))                                                            \
            ::ESS::ThrowTutException(::ESS::ToWide(#cond), ESS_HERE);           \
    } while (false)
