#pragma once

#include "NyLogV2/NyLogTagV2.h"
#include "NyLogV2/RootMutex.h"
#include "Utils/IBasicInterface.h"

#include <optional>
#include <string>

namespace NyLogV2 {

class Path;
struct LogRecord;

class ILogRoot : public Utils::IBasicInterface {
public:
    virtual void PutRecord(const LogRecord& record) = 0;
    virtual RootMutex& Mutex() = 0;
    // The mask the level options give the path, if any.
    virtual std::optional<LevelMask> LevelFor(const Path& path) = 0;
    virtual void TrimMessage(const std::wstring& message, std::wstring& dest) = 0;
};

}  // namespace NyLogV2
