#include "Platform/WinImpl/Win32/SafeCOM.h"

#include "ESS/Assert.h"
#include "Platform/WinImpl/Thread.h"

namespace Win32 {

namespace {

struct Apartment {
    ApartmentKind m_kind = ApartmentKind::None;
    unsigned m_count = 0;
};

thread_local Apartment t_apartment;
thread_local HRESULT t_failNext = kSOk;

}  // namespace

HRESULT CoInitializeEx(void* /*reserved*/, unsigned coInit)
{
    if (t_failNext != kSOk) {
        const HRESULT hr = t_failNext;
        t_failNext = kSOk;
        return hr;
    }
    const ApartmentKind wanted =
        (coInit & kCoInitApartmentThreaded) != 0 ? ApartmentKind::SingleThreaded : ApartmentKind::Multithreaded;
    if (t_apartment.m_kind == ApartmentKind::None) {
        t_apartment = {wanted, 1};
        return kSOk;
    }
    if (t_apartment.m_kind != wanted)
        return kRpcEChangedMode;
    ++t_apartment.m_count;
    return kSFalse;
}

void CoUninitialize()
{
    if (t_apartment.m_count == 0)
        return;
    if (--t_apartment.m_count == 0)
        t_apartment.m_kind = ApartmentKind::None;
}

ApartmentKind CurrentApartment()
{
    return t_apartment.m_kind;
}

void FailNextCoInitialize(HRESULT hr)
{
    t_failNext = hr;
}

SafeCOM::SafeCOM(bool uninitialize)
    : m_uninitialize(uninitialize), m_initThreadId(Platform::Thread::GetCurrentThreadID())
{
    const HRESULT hr = CoInitializeEx(nullptr, kCoInitMultithreaded);
    if (hr == kRpcEChangedMode)
        m_uninitialize = false;
    else if (hr != kSOk && hr != kSFalse)
        throw COMError(hr, ESS_HERE);
}

SafeCOM::~SafeCOM()
{
    if (!m_uninitialize)
        return;
    AssertThreadContext();
    CoUninitialize();
}

void SafeCOM::AssertThreadContext() const
{
    ESS_ASSERT(( m_initThreadId == Platform::Thread::GetCurrentThreadID() ) && "Invalid thread context");
}

}  // namespace Win32
