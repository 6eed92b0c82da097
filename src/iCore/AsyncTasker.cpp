/*
 * A message object owned by its creator that carries asynchronous tasks through its thread's
 * message queue and runs them there.
 */
#include "iCore/AsyncTasker.h"

#include <memory>

namespace iCore {

AsyncTasker::AsyncTasker(MsgThread& thread) : MsgObject(thread, OwnedByCreator)
{
}

void AsyncTasker::PostTask(const boost::shared_ptr<MsgThread::AsyncTask>& task)
{
    std::unique_ptr<MsgBase> msg = MakeMsg(this, &AsyncTasker::RunTask, task, /*keepParam=*/false);
    PutMsgToThread(msg.get(), /*throwOnError=*/true);
    // If PutMsgToThread throws, the unique_ptr still deletes the message; release runs only after
    // a successful put.
    msg.release();
}

void AsyncTasker::RunTask(boost::shared_ptr<MsgThread::AsyncTask> task)
{
    CheckContext();
    task->Execute();
}

}  // namespace iCore
