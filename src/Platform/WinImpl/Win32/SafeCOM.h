#pragma once

#include "Platform/Base/ThreadId.h"
#include "Platform/WinImpl/Win32/COMError.h"
#include "Utils/IVirtualDestroy.h"

namespace Win32 {

constexpr unsigned kCoInitMultithreaded = 0;
constexpr unsigned kCoInitApartmentThreaded = 2;

// The calling thread's COM apartment, counted per thread as the system counts it: the first
// entry gives S_OK, a nested one of the same kind S_FALSE, one of the other kind RPC_E_CHANGED_MODE.
HRESULT CoInitializeEx(void* reserved, unsigned coInit);
void CoUninitialize();

// Test aids: the apartment kind of the calling thread, and a failure the next entry returns.
enum class ApartmentKind { None, Multithreaded, SingleThreaded };
ApartmentKind CurrentApartment();
void FailNextCoInitialize(HRESULT hr);

// Makes the current thread a member of the multithreaded apartment for the holder's lifetime; on a
// thread already in a single-threaded apartment it borrows that one and never leaves it.
class SafeCOM : public Utils::IVirtualDestroy {
public:
    // Throws COMError when the apartment cannot be entered.
    explicit SafeCOM(bool uninitialize);
    ~SafeCOM() override;
    SafeCOM(const SafeCOM&) = delete;
    SafeCOM& operator=(const SafeCOM&) = delete;

    // A fatal assertion on any thread but the creating one.
    void AssertThreadContext() const;

private:
    bool m_uninitialize;
    Platform::ThreadId m_initThreadId;
};

}  // namespace Win32
