#include "ESS/BaseException.h"

#include <sstream>
#include <typeinfo>

#include "ESS/ToWide.h"
#include "Platform/Base/StackTrace.h"
#include "Platform/Base/ThreadId.h"
#include "Platform/Base/ThreadNameTable.h"
#include "Platform/Base/TypeName.h"

namespace ESS {

namespace {

std::string ReadableTypeName(const std::type_info& type)
{
    const std::string raw = Platform::RawTypeName(type);
    try {
        std::string pretty = Platform::PrettyTypeName(raw);
        if (!pretty.empty())
            return pretty;
    } catch (...) {
        // Fall back to the raw name: a description must always come out.
    }
    return raw;
}

}  // namespace

const char* BaseException::what() const noexcept
{
    if (m_what.empty()) {
        try {
            m_what = ToUtf8(GetDescription());
        } catch (...) {
            return "ESS::BaseException";
        }
    }
    return m_what.c_str();
}

std::wstring BaseException::GetDescription() const
{
    std::wostringstream out;
    out << L"Exception ";
    if (!m_message.empty())
        out << L"\n>>>\n" << m_message << L"\n<<<\n";
    out << ToWide(ReadableTypeName(typeid(*this)));
    out << L" in thread " << ToWide(CurrentThreadText());
    const std::string location = m_location.ToString();
    if (!location.empty())
        out << L" @ " << ToWide(location);
    if (const std::string& trace = StackTrace(); !trace.empty())
        out << L"\n* Stack trace *\n" << ToWide(trace);
    return out.str();
}

const std::string& BaseException::StackTrace() const
{
    if (!m_stackDescribed) {
        m_stackDescribed = true;
        Platform::DescribeStack(m_stack, m_stackTrace);
    }
    return m_stackTrace;
}

void AttachStackTrace(BaseException& e)
{
    Platform::CaptureStack(e.m_stack);
    e.m_stackTrace.clear();
    e.m_stackDescribed = e.m_stack.empty();
    e.m_what.clear();
}

std::string CurrentThreadText()
{
    return Platform::DescribeThread(Platform::GetCurrentThreadId());
}

}  // namespace ESS
