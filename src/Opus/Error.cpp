/*
 * Turns negative libopus return codes into Result failures that carry the code's name and the
 * failing call, and raises failed results as exceptions.
 */
#include "Opus/Error.h"

#include "Utils/WidenString.h"

namespace Opus {

namespace {

std::string CodeName(int code)
{
    switch (code) {
    case -1:
        return "OPUS_BAD_ARG";
    case -2:
        return "OPUS_BUFFER_TOO_SMALL";
    case -3:
        return "OPUS_INTERNAL_ERROR";
    case -4:
        return "OPUS_INVALID_PACKET";
    case -5:
        return "OPUS_UNIMPLEMENTED";
    case -6:
        return "OPUS_INVALID_STATE";
    case -7:
        return "OPUS_ALLOC_FAIL";
    default:
        // Codes outside -1 to -7 keep their number in the text, for example "Unknown Opus error
        // (-9)".
        return "Unknown Opus error (" + std::to_string(code) + ")";
    }
}

}  // namespace

Error::Error(int code, const std::string& callName) : m_code(code)
{
    ESS_ASSERT(code < 0);
    m_text = CodeName(code);
    if (!callName.empty())
        m_text += " for method '" + callName + "'";
}

std::wstring Error::ToString() const
{
    return Utils::WidenString(m_text);
}

Result ToResult(int code, const std::string& callName)
{
    // Callers pass byte or sample counts here too, so any nonnegative value counts as success.
    if (code >= 0)
        return Result();
    return Result(Error(code, callName), L"", ESS_HERE);
}

void ThrowIfFailed(const Result& result)
{
    if (!result.IsOk())
        result.Err().Throw(ESS_HERE, L"");
}

}  // namespace Opus
