#pragma once

#include <ucontext.h>

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "ESS/Assert.h"
#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"
#include "Utils/ExceptionInfo.h"

namespace WinExcept {

// What the system reports about one exception: its code (the Windows numbering, see
// ExceptionCodes.h), the address where it was raised and up to 15 parameters (for an access
// violation [0] the kind: 0 read, 1 write, 8 DEP; [1] the address touched).
struct ExceptionRecord {
    static constexpr std::size_t kMaxParameters = 15;
    std::uint32_t m_code = 0;
    std::uint64_t m_address = 0;
    std::uint32_t m_numberParameters = 0;
    std::uint64_t m_information[kMaxParameters] = {};
};

// What an exception filter holds: the record, the faulting thread's machine context (a signal's
// context, valid only inside its handler on that thread; null when there is none) and, for a
// thrown object (code kCppException), the object itself.
struct ExceptionPointers {
    const ExceptionRecord* m_record = nullptr;
    const ucontext_t* m_context = nullptr;
    std::exception_ptr m_thrown;
};

// The caught-exception record: "Windows Exception <name> (<code>) at <address>" with the
// per-code detail, the stack from the context, and for a thrown object its type and info.
// Both pointers must be valid (the context may be null).
Utils::ExceptionInfo GetExceptionInfo(const ExceptionPointers& ep);
// The same with a stack trace taken beforehand (a filter that had to leave the faulting stack).
Utils::ExceptionInfo GetExceptionInfo(const ExceptionPointers& ep, const std::string& stackTrace);

// "; read|write|DEP|undefined <address>" appended to m_systemText when the record has more than
// one parameter.
void DescribeAccessViolation(const ExceptionPointers& ep, Utils::ExceptionInfo& info);
// m_typeName and m_info of the thrown object.
void DescribeCppException(const ExceptionPointers& ep, Utils::ExceptionInfo& info);

// {type name, info}: an ESS exception gives its dynamic type and its description, a
// std::exception its dynamic type and its what text; anything else the thrown type's name and no
// info.
std::pair<std::string, std::wstring> GetCppExceptionInfo(const ExceptionPointers* ep);

// The thrown type and its bases, the thrown type first; empty for anything but a thrown object.
std::vector<std::string> ThrownTypeNames(const ExceptionPointers* ep);
// The first of them, or empty.
std::string ThrownTypeName(const ExceptionPointers* ep);

// One line per frame of the stack that context describes (a signal's context, inside its
// handler), starting at its instruction: the frame's name or "<undef>", joined by "\n". Empty
// for a null context or without the symbol library.
std::string ContextStackTrace(const ucontext_t* context);

// Program counters as the same text as ContextStackTrace.
std::string FramesText(const std::uint64_t* pcs, std::size_t count);

// The thrown object viewed as a T, or null when the exception carries no object or its object is
// no T. A null ep is a failed assertion "ep != 0".
template <class T>
T* ExceptionCast(const ExceptionPointers* ep)
{
    ESS_ASSERT(ep != 0);
    if (ep->m_record == nullptr || ep->m_record->m_code != kCppException || !ep->m_thrown)
        return nullptr;
    try {
        std::rethrow_exception(ep->m_thrown);
    } catch (T& object) {
        return &object;
    } catch (...) {
    }
    return nullptr;
}

}  // namespace WinExcept
