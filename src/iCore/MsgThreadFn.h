#pragma once

#include <boost/function.hpp>

namespace iCore {

class MsgThread;

// Runs fn on thread's loop in order with its other messages; returns at once. Any thread.
void MsgThreadFn(MsgThread& thread, const boost::function<void()>& fn);

// Runs fn on thread's loop and returns when it has run (at once, without posting, on the loop
// itself). No time limit and no deadlock detection: never use it between two threads that may do
// the same to each other.
void MsgThreadFnBlocked(MsgThread& thread, const boost::function<void()>& fn);

// On thread's loop: runs fn once, delayMs (> 0) later, on the loop. Dropped when the thread ends
// first.
void MsgThreadFnDelayed(MsgThread& thread, const boost::function<void()>& fn, int delayMs);

}  // namespace iCore
