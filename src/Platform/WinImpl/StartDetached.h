#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct DetachedStartResult {
    std::wstring error;     // empty on success: what failed and the error's text
    std::int64_t pid = 0;   // the started program's process id; 0 when nothing was started
};

// Starts program with the arguments, in folder (empty: the caller's) and with the caller's
// environment, standard streams and ignored signals, the other signals at their defaults, an empty
// signal mask and none of the caller's other descriptors. A name without a slash is searched on
// PATH, as a shell does; a relative path, and a name that PATH does not hold, is the caller's
// folder's. The program is not the caller's child: it runs in a session of its own and is adopted
// by the system when its short-lived starter ends, so nobody has to reap it. Returns once the
// program runs, or with the error when the folder or the program could not be entered or executed.
//
// Between fork and exec only system calls run (no allocation, no lock): the caller may have
// threads anywhere, in the sanitizers' allocators too. Any thread.
DetachedStartResult StartDetached(const std::wstring& program, const std::vector<std::wstring>& args,
                                  const std::wstring& folder);

namespace detail {

// How the program's process marks the caller's descriptors close-on-exec: one close_range call,
// else by the list of /proc/self/fd, else each number up to the descriptor limit. Tests start from
// a later way, as where the earlier ones fail.
enum class MarkDescriptors { kCloseRange, kProcList, kEachNumber };
void SetMarkDescriptorsForTest(MarkDescriptors from);

}  // namespace detail

}  // namespace Platform
