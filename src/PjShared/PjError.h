#pragma once

#include <string>

#include "Utils/Result.h"

namespace PjShared {

// A failed status of the media library (any status but 0).
class PjError {
public:
    // Asserts "status != 0".
    explicit PjError(int status);

    int m_status;

    // Helpers::ResolveErrorDesc of the status.
    std::wstring ToString() const;
};

using Result = Utils::Result<PjError, 1>;

// A failed result for a non-zero status, success for 0.
Result ToResult(int status);

}  // namespace PjShared
