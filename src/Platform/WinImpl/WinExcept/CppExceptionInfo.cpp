#include "Platform/WinImpl/WinExcept/CppExceptionInfo.h"

#include <cstring>
#include <exception>

#include <execinfo.h>

#include "Platform/WinImpl/WinExcept/ExceptionUtils.h"
#include "Platform/WinImpl/WinExcept/ThrowTracker.h"

namespace WinExcept {

namespace {

const void* ThrownObject(const std::exception_ptr& current)
{
    // The runtime's exception pointer is the address of the thrown object.
    static_assert(sizeof(current) == sizeof(void*), "exception_ptr holds the thrown object's address");
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&current), sizeof(object));
    return object;
}

}  // namespace

Utils::ExceptionInfo DescribeCurrentException()
{
    ExceptionPointers ep;
    ep.m_thrown = std::current_exception();
    ThrowPoint point;
    if (!FindThrowPoint(ThrownObject(ep.m_thrown), point)) {
        void* frames[ThrowPoint::kMaxFrames];
        const int n = ::backtrace(frames, static_cast<int>(ThrowPoint::kMaxFrames));
        point.m_count = n > 0 ? static_cast<std::size_t>(n) : 0;
        for (std::size_t i = 0; i < point.m_count; ++i)
            point.m_frames[i] = frames[i];
    }
    ExceptionRecord record;
    record.m_code = kCppException;
    record.m_address = point.m_address;
    ep.m_record = &record;
    std::uint64_t pcs[ThrowPoint::kMaxFrames];
    for (std::size_t i = 0; i < point.m_count; ++i)
        pcs[i] = reinterpret_cast<std::uint64_t>(point.m_frames[i]);
    return GetExceptionInfo(ep, FramesText(pcs, point.m_count));
}

}  // namespace WinExcept
