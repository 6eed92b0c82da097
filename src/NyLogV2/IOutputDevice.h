#pragma once

#include "Utils/IBasicInterface.h"

#include <string>

namespace NyLogV2 {

// Where a direction's text goes. Called only under the log root's lock.
class IOutputDevice : public Utils::IBasicInterface {
public:
    virtual void Write(const std::wstring& text) = 0;
    virtual std::wstring Describe() = 0;
};

}  // namespace NyLogV2
