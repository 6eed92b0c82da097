#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Platform/WinImpl/Win32/COMError.h"
#include "Platform/WinImpl/Win32/DllLoader.h"

namespace Win32 {

// A system library bound by name with a fixed list of entries, looked up once; an entry is null
// when the library or its export is missing.
class WinSysDll : public DllLoader {
public:
    WinSysDll(const std::vector<std::string>& entries, const std::wstring& name, std::uint32_t flags);
    ~WinSysDll() override;

    // Null also for a name outside the list.
    void* GetEntry(const std::string& name) const;

private:
    std::map<std::string, void*> m_entries;
};

struct PropSysDll : public WinSysDll {
    PropSysDll();
};

struct Shell32Dll : public WinSysDll {
    Shell32Dll();
};

// The Windows Runtime functions of "COMBASE.DLL". Each raises COMError: CO_E_NOT_SUPPORTED
// (0x80004021) when its entry is missing, the call's HRESULT when it is negative.
struct ComBaseDll : public WinSysDll {
    ComBaseDll();

    void RoInitialize(std::int32_t initType) const;
    void RoRegisterActivationFactories(void* classIds, void* factoryGetters, std::uint32_t count, void* cookie) const;
    void RoRevokeActivationFactories(void* cookie) const;
    void RoUninitialize() const;
};

// The registered library of exactly that name (case included), or null.
WinSysDll* FindSystemDll(const std::wstring& name);
// Registers "PROPSYS.DLL", "SHELL32.DLL" and "COMBASE.DLL" (the start-up's first delayed
// initialiser does it); a name registered again replaces the earlier one.
void RegisterSystemDlls();

}  // namespace Win32

// The exported Windows Runtime shims ("@" would be the symbol-version separator of ELF tools, so
// the argument bytes follow an underscore). The two that return an HRESULT give S_OK on success
// and the COM error's HRESULT otherwise; the two others swallow the error.
extern "C" {
__attribute__((visibility("default"))) Win32::HRESULT _RoInitialize_4(std::int32_t initType);
__attribute__((visibility("default"))) Win32::HRESULT _RoRegisterActivationFactories_16(void* classIds,
                                                                                         void* factoryGetters,
                                                                                         std::uint32_t count,
                                                                                         void* cookie);
__attribute__((visibility("default"))) void _RoRevokeActivationFactories_4(void* cookie);
__attribute__((visibility("default"))) void _RoUninitialize_0();
}
