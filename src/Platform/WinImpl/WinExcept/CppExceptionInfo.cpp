#include "Platform/WinImpl/WinExcept/CppExceptionInfo.h"

#include <cstring>
#include <exception>

#include <cxxabi.h>
#include <execinfo.h>

#include "ESS/BaseException.h"
#include "ESS/ToWide.h"
#include "Platform/WinImpl/TypeName.h"
#include "Platform/WinImpl/WinExcept/ExceptionCodes.h"
#include "Platform/WinImpl/WinExcept/FrameText.h"
#include "Platform/WinImpl/WinExcept/ThrowTracker.h"

namespace WinExcept {

namespace {

const void* CurrentExceptionObject()
{
    // The runtime's exception pointer is the address of the thrown object.
    const std::exception_ptr current = std::current_exception();
    static_assert(sizeof(current) == sizeof(void*), "exception_ptr holds the thrown object's address");
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&current), sizeof(object));
    return object;
}

}  // namespace

std::pair<std::string, std::wstring> GetCppExceptionInfo()
{
    try {
        throw;
    } catch (const ESS::BaseException& e) {
        return {Platform::RawTypeName(typeid(e)), e.GetDescription()};
    } catch (const std::exception& e) {
        return {Platform::RawTypeName(typeid(e)), ESS::ToWide(e.what())};
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type != nullptr ? Platform::RawTypeName(*type) : std::string(), std::wstring()};
    }
}

Utils::ExceptionInfo DescribeCurrentException()
{
    Utils::ExceptionInfo info;
    ThrowPoint point;
    if (!FindThrowPoint(CurrentExceptionObject(), point)) {
        void* frames[ThrowPoint::kMaxFrames];
        const int n = ::backtrace(frames, static_cast<int>(ThrowPoint::kMaxFrames));
        point.m_count = n > 0 ? static_cast<std::size_t>(n) : 0;
        for (std::size_t i = 0; i < point.m_count; ++i)
            point.m_frames[i] = frames[i];
    }
    info.m_systemText = SystemText(kCppException, point.m_address);
    info.m_stackTrace = FramesText(point.m_frames, point.m_count);
    auto [type, text] = GetCppExceptionInfo();
    info.m_typeName = std::move(type);
    info.m_info = std::move(text);
    return info;
}

}  // namespace WinExcept
