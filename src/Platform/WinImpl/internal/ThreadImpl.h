#pragma once

#include <QThread>

#include "Platform/WinImpl/Thread.h"

namespace Platform::detail {

// The Qt thread of a Platform::Thread; its destructor waits for the body without a time limit.
class ThreadImpl final : public QThread {
public:
    explicit ThreadImpl(IThreadBody& owner) : m_owner(owner) {}
    ~ThreadImpl() override { wait(); }

protected:
    void run() override { m_owner.ThreadBody(); }

private:
    IThreadBody& m_owner;
};

}  // namespace Platform::detail
