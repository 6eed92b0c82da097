#include "Platform/WinImpl/WinExcept/ThrowTracker.h"

#include <exception>
#include <typeinfo>

#include <dlfcn.h>
#include <execinfo.h>

#include "ESS/BoostHooks.h"

namespace WinExcept {

namespace {

struct Slot {
    const void* m_object = nullptr;
    ThrowPoint m_point;
};

// A few recent throws per thread: a handler may throw and catch again before the guard looks.
constexpr std::size_t kSlots = 4;
thread_local Slot t_slots[kSlots];
thread_local std::size_t t_next = 0;

void Record(void* object, std::uintptr_t address)
{
    Slot& slot = t_slots[t_next];
    t_next = (t_next + 1) % kSlots;
    slot.m_object = object;
    slot.m_point.m_address = address;
    void* frames[ThrowPoint::kMaxFrames + 1];
    const int n = ::backtrace(frames, static_cast<int>(ThrowPoint::kMaxFrames + 1));
    // frames[0] is the throw hook itself.
    slot.m_point.m_count = n > 1 ? static_cast<std::size_t>(n - 1) : 0;
    for (std::size_t i = 0; i < slot.m_point.m_count; ++i)
        slot.m_point.m_frames[i] = frames[i + 1];
}

using CxaThrowFn = void (*)(void*, std::type_info*, void (*)(void*));

}  // namespace

bool FindThrowPoint(const void* thrownObject, ThrowPoint& out)
{
    // Newest first: the runtime gives a later exception the memory of an earlier, finished one.
    for (std::size_t age = 1; age <= kSlots; ++age) {
        const Slot& slot = t_slots[(t_next + kSlots - age) % kSlots];
        if (slot.m_object != nullptr && slot.m_object == thrownObject) {
            out = slot.m_point;
            return true;
        }
    }
    return false;
}

}  // namespace WinExcept

// Every throw of the program's own code comes here first (hidden: binds only inside this
// module). It records the throw point, shows standard exceptions to the boost hook, then hands
// the exception to the runtime.
extern "C" __attribute__((visibility("hidden"), noreturn)) void __cxa_throw(void* object, std::type_info* type,
                                                                            void (*destroy)(void*))
{
    WinExcept::Record(object, reinterpret_cast<std::uintptr_t>(__builtin_return_address(0)));

    void* adjusted = object;
    if (typeid(std::exception).__do_catch(type, &adjusted, 1))
        boost::throw_exception_hook(*static_cast<const std::exception*>(adjusted));

    static const auto next = reinterpret_cast<WinExcept::CxaThrowFn>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    next(object, type, destroy);
    __builtin_unreachable();
}
