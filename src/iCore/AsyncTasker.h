#pragma once

#include <boost/shared_ptr.hpp>

#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"

namespace iCore {

// The hidden message object through which a message thread runs its asynchronous tasks, so they
// keep the thread's message order. One per thread, for the life of the loop.
class AsyncTasker final : public MsgObject {
public:
    explicit AsyncTasker(MsgThread& thread);

    // Any thread.
    void PostTask(const boost::shared_ptr<MsgThread::AsyncTask>& task);
    // Loop thread.
    void RunTask(boost::shared_ptr<MsgThread::AsyncTask> task);
};

}  // namespace iCore
