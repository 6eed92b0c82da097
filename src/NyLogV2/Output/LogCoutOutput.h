#pragma once

#include "NyLogV2/IOutputDevice.h"

namespace NyLogV2 {

// Writes each text and a line end to the standard output (UTF-8), flushed.
class LogCoutOutput final : public IOutputDevice {
public:
    void Write(const std::wstring& text) override;
    std::wstring Describe() override { return {}; }
};

}  // namespace NyLogV2
