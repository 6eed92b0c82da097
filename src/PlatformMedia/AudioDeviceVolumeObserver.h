#pragma once

#include <memory>

#include <boost/function.hpp>

#include "Utils/IVirtualDestroy.h"

namespace PlatformMediaImpl {

// One volume observer of a device layer.
class AudioDeviceVolumeObserverImplBase : public Utils::IVirtualDestroy {
public:
    // On the thread that releases the subscription: once this returns nothing reaches the
    // subscriber any more, reports already posted included, and its thread context is not used.
    virtual void Stop() = 0;
};

using MakeVolumeObserverFn = boost::function<std::unique_ptr<AudioDeviceVolumeObserverImplBase>()>;

// A subscription's handle: make runs on "AudioWinThread" while the caller waits, and an exception
// it raises is raised again on the caller's thread. Releasing the last copy stops the observer on
// the releasing thread and deletes it on the worker, without waiting.
std::shared_ptr<void> MakeVolumeObserver(const MakeVolumeObserverFn& make);

}  // namespace PlatformMediaImpl
