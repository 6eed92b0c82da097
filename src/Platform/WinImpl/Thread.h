#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <QThread>

#include "Platform/Base/ThreadId.h"
#include "Utils/IBasicInterface.h"

namespace Platform {

namespace detail {

class ThreadImpl;

// What the Qt thread runs.
class IThreadBody {
public:
    virtual void ThreadBody() = 0;

protected:
    ~IThreadBody() = default;
};

}  // namespace detail

// Base of the system's own worker threads. The thread is named after its own name and its
// creator's ("Net" made on "main" is "Net/main"), registers that name while its body runs, runs
// Run() under the guard and halts the process when Run() lets an exception escape.
// A subclass starts it with Start() and must make Run() return before the base destructor runs:
// the destructor waits for the thread without a time limit.
class Thread : public detail::IThreadBody, public Utils::IBasicInterface {
public:
    explicit Thread(const std::string& name);
    ~Thread() override;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The running thread's id; asking before the body started is a failed assertion "m_id != 0".
    ThreadId getID() const;
    // The decorated name.
    const std::string& Name() const { return m_name; }

    // The calling thread's system id.
    static ThreadId GetCurrentThreadID();

protected:
    // Before Start(); 0 keeps the system's default.
    void SetStackSize(unsigned bytes);
    void Start(QThread::Priority priority);
    // Waits without a time limit until the body has returned: a subclass whose Run uses its own
    // members calls it in its destructor, before those members go.
    void WaitFinished();
    virtual void Run() = 0;

private:
    void ThreadBody() final;

    std::string m_name;
    std::unique_ptr<detail::ThreadImpl> m_impl;
    std::atomic<ThreadId> m_id{0};
};

}  // namespace Platform
