#pragma once

#include <memory>
#include <string>

#include "Utils/IWorkerThread.h"

namespace Utils {

class BackgroundThread {
public:
    // A named worker ("AudioWinThread" made on "main" is "AudioWinThread/main"), running when
    // this returns.
    static std::unique_ptr<IWorkerThread> Create(const std::string& name);
};

}  // namespace Utils
