#pragma once

#include <QThread>

#include "Platform/WinImpl/Thread.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace Platform::detail {

// The Qt thread of a Platform::Thread; its destructor waits for the body without a time limit.
class ThreadImpl final : public QThread {
public:
    explicit ThreadImpl(IThreadBody& owner) : m_owner(owner) {}
    ~ThreadImpl() override { Join(); }

    // Returns once the body has ended; what the body did is seen by the caller.
    void Join()
    {
        wait();
#if defined(__SANITIZE_THREAD__)
        // Qt learns of the end under a lock of its own that ThreadSanitizer cannot see.
        __tsan_acquire(this);
#endif
    }

protected:
    void run() override
    {
        m_owner.ThreadBody();
#if defined(__SANITIZE_THREAD__)
        __tsan_release(this);
#endif
    }

private:
    IThreadBody& m_owner;
};

}  // namespace Platform::detail
