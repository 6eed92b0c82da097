#pragma once

#include "NyLogV2/IOutputDevice.h"

namespace NyLogV2 {

// Drops every text.
class DevNull final : public IOutputDevice {
public:
    void Write(const std::wstring&) override {}
    std::wstring Describe() override { return {}; }
};

}  // namespace NyLogV2
