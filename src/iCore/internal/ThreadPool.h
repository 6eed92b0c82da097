#pragma once

#include <deque>

#include "Platform/Base/Mutex.h"

namespace iCore {

class MsgBase;
class MsgObject;

// The task record every message thread carries. Nothing in the system adds tasks to it; a
// destroyed object's tasks are still removed from it, under its lock.
class ThreadPool {
public:
    ThreadPool() = default;
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Deletes the tasks addressed to pObject; the others keep their order.
    void RemoveTasksFor(const MsgObject* pObject);

private:
    std::deque<MsgBase*> m_tasks;
    Platform::Mutex m_mutex;
};

}  // namespace iCore
