#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

struct DetachedStartResult {
    std::wstring error;     // empty on success: what failed and the error's text
    std::int64_t pid = 0;   // the started program's process id; 0 when nothing was started
};

// Starts program (a path, no search; a relative one from the caller's folder) with the arguments,
// in folder (empty: the caller's) and with the caller's environment, standard streams and signal
// dispositions, an empty signal mask and none of the caller's other descriptors. The program is
// not the caller's child: it runs in a session of its own and is adopted by the system when its
// short-lived starter ends, so nobody has to reap it. Returns once the program runs, or with the
// error when the folder or the program could not be entered or executed.
//
// Between fork and exec only system calls run (no allocation, no lock): the caller may have
// threads anywhere, in the sanitizers' allocators too. Any thread.
DetachedStartResult StartDetached(const std::wstring& program, const std::vector<std::wstring>& args,
                                  const std::wstring& folder);

}  // namespace Platform
