#pragma once

#include "Utils/Result.h"
#include "Utils/ResultTx.h"

#include <string>

namespace Opus {

// A library error code (always negative) with its name and, optionally, the failing call.
class Error {
public:
    // Asserts "code < 0". Text: the code's name [+ " for method '" + callName + "'"].
    Error(int code, const std::string& callName);

    int m_code;
    std::string m_text;

    std::wstring ToString() const;
};

using Result = Utils::Result<Error, 0>;
template <class T>
using ResultTx = Utils::ResultTx<T, Error, 0>;

// Failure for a negative library result, success otherwise.
Result ToResult(int code, const std::string& callName);

// Raises a failed result as Result::Exception.
void ThrowIfFailed(const Result& result);

}  // namespace Opus
