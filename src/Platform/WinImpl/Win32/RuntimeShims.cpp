// The exported Windows Runtime shims. They are an object file of their own so that a shared library
// can export them: symbols that come from a static archive stay inside one linked with
// --exclude-libs.
#include "Platform/WinImpl/Win32/WinModules.h"

namespace {

// A missing object is an object without entries.
const Win32::ComBaseDll& ComBaseOrEmpty()
{
    const auto* dll = dynamic_cast<const Win32::ComBaseDll*>(Win32::FindSystemDll(L"COMBASE.DLL"));
    if (dll != nullptr)
        return *dll;
    static const Win32::ComBaseDll* const absent = new Win32::ComBaseDll;
    return *absent;
}

}  // namespace

extern "C" {

Win32::HRESULT _RoInitialize_4(std::int32_t initType)
{
    try {
        ComBaseOrEmpty().RoInitialize(initType);
        return Win32::kSOk;
    } catch (const Win32::COMError& e) {
        return e.Error();
    }
}

Win32::HRESULT _RoRegisterActivationFactories_16(void* classIds, void* factoryGetters, std::uint32_t count, void* cookie)
{
    try {
        ComBaseOrEmpty().RoRegisterActivationFactories(classIds, factoryGetters, count, cookie);
        return Win32::kSOk;
    } catch (const Win32::COMError& e) {
        return e.Error();
    }
}

void _RoRevokeActivationFactories_4(void* cookie)
{
    try {
        ComBaseOrEmpty().RoRevokeActivationFactories(cookie);
    } catch (const Win32::COMError&) {
    }
}

void _RoUninitialize_0()
{
    try {
        ComBaseOrEmpty().RoUninitialize();
    } catch (const Win32::COMError&) {
    }
}

}  // extern "C"
