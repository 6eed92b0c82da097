#pragma once

#include <cstdint>
#include <string>

namespace Win32 {

// A library loaded by name at run time; derived classes bind its entries by name. A missing
// library is an ordinary result (false, nothing logged). Not copyable.
class DllLoader {
public:
    DllLoader() = default;
    virtual ~DllLoader();
    DllLoader(const DllLoader&) = delete;
    DllLoader& operator=(const DllLoader&) = delete;

    virtual bool IsLoaded() const { return m_module != nullptr; }

    // Unloads what was loaded before, then loads the library (the flags select nothing here).
    bool Load(const std::wstring& fileName, std::uint32_t flags);
    // The address of an entry, or null when the library is not loaded or lacks it.
    void* GetEntry(const std::string& name) const;
    const std::wstring& Name() const { return m_name; }

private:
    void Unload();

    std::wstring m_name;
    void* m_module = nullptr;
};

}  // namespace Win32
