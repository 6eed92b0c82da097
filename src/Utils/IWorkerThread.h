#pragma once

#include <cstdint>

#include <boost/function.hpp>

#include "Utils/IVirtualDestroy.h"

namespace Utils {

// A worker that runs posted functions one after another, in posting order, on its own thread.
// Deleting it runs what is queued, then stops and joins the thread.
class IWorkerThread : public IVirtualDestroy {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    // Posts f and returns at once. An empty f is a failed assertion "f".
    virtual void Exec(const boost::function<void()>& f) = 0;
    // Posts f and waits up to timeoutMs (kInfinite: no limit) until it has run; false on time-out,
    // after which f still runs later (what it refers to must outlive it). Called on the worker
    // itself, f runs at once.
    virtual bool ExecSync(const boost::function<void()>& f, std::uint32_t timeoutMs) = 0;
};

}  // namespace Utils
