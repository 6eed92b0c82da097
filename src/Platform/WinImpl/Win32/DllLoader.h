#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Win32 {

// The entries of a system library that the platform layer stands in for: name -> function.
using EmulatedEntries = std::vector<std::pair<std::string, void*>>;

// Makes a library of that name (compared without case) loadable with those entries, ahead of the
// file system; a name registered before keeps its first entries. A name listed in the
// environment variable VX_EMU_DISABLE (comma-separated, without case) stays missing. Any thread.
void RegisterEmulatedLibrary(const std::wstring& name, EmulatedEntries entries);

// Whether VX_EMU_DISABLE lists the name.
bool IsEmulatedLibraryDisabled(const std::wstring& name);

// A library loaded by name at run time: an emulated one, else a shared object through the dynamic
// loader; derived classes bind its entries by name. A missing library is an ordinary result
// (false, nothing logged). Not copyable.
class DllLoader {
public:
    DllLoader() = default;
    virtual ~DllLoader();
    DllLoader(const DllLoader&) = delete;
    DllLoader& operator=(const DllLoader&) = delete;

    virtual bool IsLoaded() const { return m_module != nullptr || m_emulated != nullptr; }

    // Unloads what was loaded before, then loads the library (the flags select nothing here).
    bool Load(const std::wstring& fileName, std::uint32_t flags);
    // The address of an entry, or null when the library is not loaded or lacks it.
    void* GetEntry(const std::string& name) const;
    const std::wstring& Name() const { return m_name; }

private:
    void Unload();

    std::wstring m_name;
    void* m_module = nullptr;
    const EmulatedEntries* m_emulated = nullptr;
};

}  // namespace Win32
