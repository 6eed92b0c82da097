#pragma once

#include <exception>
#include <string>

#include "ESS/CppLocation.h"
#include "Platform/Base/StackTrace.h"

namespace ESS {

// Root of every exception the system raises: where it was raised, a wide message, the stack
// of the raising point and the cached UTF-8 what() text of its description. The stack is kept as
// addresses; their names are read the first time the trace is asked for (a refused packet whose
// exception nobody describes costs no reading of symbols).
// Used by one thread at a time; StackTrace() and what() fill their caches without a lock.
class BaseException : public std::exception {
public:
    BaseException(const std::wstring& message, const CppLocation& location)
        : m_location(location), m_message(message)
    {
    }

    // The UTF-8 form of GetDescription(), built once and kept until a stack trace is attached.
    const char* what() const noexcept override;

    // "Exception " [+ "\n>>>\n" message "\n<<<\n"] + type + " in thread " + thread
    // [+ " @ " location] [+ "\n* Stack trace *\n" trace]. Names the calling thread.
    std::wstring GetDescription() const;

    const CppLocation& Location() const { return m_location; }
    const std::wstring& Message() const { return m_message; }
    // The text of the attached stack (see Platform::DescribeStack); empty when none is attached.
    const std::string& StackTrace() const;

private:
    friend void AttachStackTrace(BaseException& e);

    CppLocation m_location;
    std::wstring m_message;
    Platform::StackAddresses m_stack;
    mutable std::string m_stackTrace;
    mutable bool m_stackDescribed = true;
    mutable std::string m_what;
};

// Stores the calling thread's current stack (addresses only) in e and drops its cached texts.
void AttachStackTrace(BaseException& e);

// The calling thread as "name (id)", or the decimal id alone when it has no registered name.
std::string CurrentThreadText();

}  // namespace ESS
