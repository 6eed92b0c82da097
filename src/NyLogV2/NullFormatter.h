#pragma once

#include "NyLogV2/IFormatter.h"

namespace NyLogV2 {

// Formats every record as empty text.
class NullFormatter final : public IFormatter {
public:
    std::wstring Format(const LogRecord&) override { return {}; }
    std::wstring Header() override { return {}; }
    std::wstring Describe() override { return {}; }
};

}  // namespace NyLogV2
