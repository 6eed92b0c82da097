#include "Platform/WinImpl/Win32/WinModules.h"

#include <mutex>

namespace Win32 {

namespace {

std::map<std::wstring, WinSysDll*>& Registry()
{
    static auto* const registry = new std::map<std::wstring, WinSysDll*>;
    return *registry;
}

using RoInitializeFn = HRESULT (*)(std::int32_t);
using RoRegisterFn = HRESULT (*)(void*, void*, std::uint32_t, void*);
using RoRevokeFn = void (*)(void*);
using RoUninitializeFn = void (*)();

// The entry of the operation, settled at its first use (null without the object).
template <class Fn>
Fn Settle(const ComBaseDll* dll, const char* name, std::once_flag& once, Fn& kept)
{
    std::call_once(once, [&] { kept = dll != nullptr ? reinterpret_cast<Fn>(dll->GetEntry(name)) : nullptr; });
    return kept;
}

}  // namespace

WinSysDll::WinSysDll(const std::vector<std::string>& entries, const std::wstring& name, std::uint32_t flags)
{
    Load(name, flags);
    for (const std::string& entry : entries)
        m_entries[entry] = IsLoaded() ? DllLoader::GetEntry(entry) : nullptr;
}

WinSysDll::~WinSysDll()
{
    m_entries.clear();
}

void* WinSysDll::GetEntry(const std::string& name) const
{
    const auto found = m_entries.find(name);
    return found != m_entries.end() ? found->second : nullptr;
}

PropSysDll::PropSysDll() : WinSysDll({"PropVariantToString", "InitPropVariantFromCLSID"}, L"PROPSYS.DLL", 0) {}

Shell32Dll::Shell32Dll()
    : WinSysDll({"SetCurrentProcessExplicitAppUserModelID", "GetCurrentProcessExplicitAppUserModelID"}, L"SHELL32.DLL", 0)
{
}

ComBaseDll::ComBaseDll()
    : WinSysDll({"RoGetActivationFactory", "RoRevokeActivationFactories", "RoRegisterActivationFactories", "RoInitialize",
                 "RoUninitialize", "RoActivateInstance", "WindowsCreateString", "WindowsGetStringRawBuffer",
                 "WindowsDeleteString", "WindowsStringHasEmbeddedNull", "WindowsIsStringEmpty"},
                L"COMBASE.DLL", 0)
{
}

void ComBaseDll::RoInitialize(std::int32_t initType) const
{
    static std::once_flag once;
    static RoInitializeFn kept = nullptr;
    const RoInitializeFn fn = Settle(this, "RoInitialize", once, kept);
    if (fn == nullptr)
        throw COMError(kCoENotSupported, ESS_HERE);
    const HRESULT hr = fn(initType);
    if (hr < 0)
        throw COMError(hr, ESS_HERE);
}

void ComBaseDll::RoRegisterActivationFactories(void* classIds, void* factoryGetters, std::uint32_t count,
                                               void* cookie) const
{
    static std::once_flag once;
    static RoRegisterFn kept = nullptr;
    const RoRegisterFn fn = Settle(this, "RoRegisterActivationFactories", once, kept);
    if (fn == nullptr)
        throw COMError(kCoENotSupported, ESS_HERE);
    const HRESULT hr = fn(classIds, factoryGetters, count, cookie);
    if (hr < 0)
        throw COMError(hr, ESS_HERE);
}

void ComBaseDll::RoRevokeActivationFactories(void* cookie) const
{
    static std::once_flag once;
    static RoRevokeFn kept = nullptr;
    const RoRevokeFn fn = Settle(this, "RoRevokeActivationFactories", once, kept);
    if (fn == nullptr)
        throw COMError(kCoENotSupported, ESS_HERE);
    fn(cookie);
}

void ComBaseDll::RoUninitialize() const
{
    static std::once_flag once;
    static RoUninitializeFn kept = nullptr;
    const RoUninitializeFn fn = Settle(this, "RoUninitialize", once, kept);
    if (fn == nullptr)
        throw COMError(kCoENotSupported, ESS_HERE);
    fn();
}

WinSysDll* FindSystemDll(const std::wstring& name)
{
    const auto found = Registry().find(name);
    return found != Registry().end() ? found->second : nullptr;
}

void RegisterSystemDlls()
{
    Registry()[L"PROPSYS.DLL"] = new PropSysDll;
    Registry()[L"SHELL32.DLL"] = new Shell32Dll;
    Registry()[L"COMBASE.DLL"] = new ComBaseDll;
}

}  // namespace Win32
