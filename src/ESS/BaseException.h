#pragma once

#include <exception>
#include <string>

#include "ESS/CppLocation.h"

namespace ESS {

// Root of every exception the system raises: where it was raised, a wide message, the stack
// trace of the raising point and the cached UTF-8 what() text of its description.
// Used by one thread at a time; what() fills its cache without a lock.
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
    const std::string& StackTrace() const { return m_stackTrace; }

private:
    friend void AttachStackTrace(BaseException& e);

    CppLocation m_location;
    std::wstring m_message;
    std::string m_stackTrace;
    mutable std::string m_what;
};

// Stores the calling thread's current stack trace in e and drops its cached what() text.
void AttachStackTrace(BaseException& e);

// The calling thread as "name (id)", or the decimal id alone when it has no registered name.
std::string CurrentThreadText();

}  // namespace ESS
