#pragma once

#include <memory>
#include <string>

#include <boost/function.hpp>

#include "Utils/IVirtualDestroy.h"

namespace Utils {

// A one-shot named worker thread: runs fn, then exitFn (when not empty), and ends.
class ThreadRunFn {
public:
    // Starts the thread and returns once it runs. The thread is named name ("ThreadRunFn" when
    // empty) decorated with the creator's name ("Bt" made on "main" is "Bt/main"). An empty fn is
    // a failed assertion "fn". Destroying the owner waits without a time limit for the thread to
    // end, so it must not be destroyed on the worker itself. An exception escaping fn halts the
    // process, as for every platform thread.
    static std::unique_ptr<IVirtualDestroy> Create(const boost::function<void()>& fn, const std::string& name,
                                                   const boost::function<void()>& exitFn = {});
};

}  // namespace Utils
