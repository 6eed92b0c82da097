#pragma once

#include "Utils/IBasicInterface.h"

#include <span>
#include <string>

namespace NyLogV2 {

// Where a direction's text goes. Called only under the log root's lock.
class IOutputDevice : public Utils::IBasicInterface {
public:
    virtual void Write(const std::wstring& text) = 0;
    // The texts of records put as one group, in order; a device may write them at once.
    virtual void WriteAll(std::span<const std::wstring> texts)
    {
        for (const std::wstring& text : texts) {
            Write(text);
        }
    }
    virtual std::wstring Describe() = 0;
};

}  // namespace NyLogV2
