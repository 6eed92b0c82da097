#pragma once

#include <exception>
#include <string>

namespace Utils {

// The record of a caught exception, once it has left the code that could handle it. Owns only
// text, so it can be copied, moved across threads and kept after the exception is gone.
struct ExceptionInfo {
    ExceptionInfo() = default;
    // Type name and info of e; an ESS exception gives its full description as info.
    explicit ExceptionInfo(const std::exception& e);

    // [system text + "; "] ["Exception type '" type "' info '" info "'"]
    // ["\n * stack trace * \n" trace]; empty for an empty record.
    std::wstring GetDescription() const;

    std::wstring m_systemText;  // "Windows Exception ..." for system faults, else empty
    std::string m_stackTrace;
    std::string m_typeName;     // the runtime's raw type name
    std::wstring m_info;
};

}  // namespace Utils

namespace ESS {

// Ends the process for an exception that escaped a thread body, an app item or another guarded
// entry point; location names that place ("Platform::Thread") and may be empty. Declared with the
// record it takes: the error system below the utilities does not know the record.
[[noreturn]] void HaltOnUnexpected(const Utils::ExceptionInfo& info, const std::wstring& location);

}  // namespace ESS
