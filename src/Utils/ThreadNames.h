#pragma once

#include <cstdint>
#include <string>

#include "Platform/Base/ThreadId.h"

namespace Utils {

// The process-wide registry from thread id to readable name. The thread that makes it is
// registered as "main"; named worker threads register when their body starts and unregister
// when it ends. The names live in the platform base's table (Platform/Base/ThreadNameTable.h),
// whose recursive lock every operation holds; names come back as copies.
class ThreadNames {
public:
    // Made on first use (normally by the delayed initialiser of priority -20, on the main thread),
    // never destroyed.
    static ThreadNames& Instance();

    // A registered id is a failed assertion "Duplicate thread ID <id>".
    void Register(Platform::ThreadId id, const std::string& name);
    // An unknown id is a failed assertion "No thread ID <id>".
    void Unregister(Platform::ThreadId id);
    // The registered name, or empty.
    std::string GetName(Platform::ThreadId id) const;
    std::string GetCurrentName() const;
    // text + "/" + the calling thread's name ("Worker" on "main" gives "Worker/main").
    std::string DecorateWithCurrent(const std::string& text) const;
    // name + " (" + id + ")", or the decimal id alone when the id has no name.
    std::string DescribeThread(Platform::ThreadId id) const;
    // Grows with every registration and unregistration: a name got at one value still holds while
    // the value is the same. Cheap, without the lock.
    std::uint64_t Generation() const;

private:
    ThreadNames() = default;
};

}  // namespace Utils
