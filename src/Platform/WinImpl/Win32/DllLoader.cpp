#include "Platform/WinImpl/Win32/DllLoader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cwctype>
#include <list>
#include <mutex>

#include "Platform/WinImpl/Win32/ErrorMode.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"
#include "Utils/WidenString.h"

namespace Win32 {

namespace {

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

struct EmulatedLibrary {
    std::wstring m_lowerName;
    EmulatedEntries m_entries;
};

// Entries stay where they are once made (a loader keeps a pointer to them).
struct EmulatedTable {
    std::mutex m_mutex;
    std::list<EmulatedLibrary> m_libraries;
};

EmulatedTable& Table()
{
    static EmulatedTable* const table = [] {
        auto* made = new EmulatedTable;
        made->m_libraries.push_back(EmulatedLibrary{
            L"kernel32.dll",
            {{"GetErrorMode", reinterpret_cast<void*>(&EmuGetErrorMode)},
             {"SetErrorMode", reinterpret_cast<void*>(&EmuSetErrorMode)}}});
        return made;
    }();
    return *table;
}

}  // namespace

void RegisterEmulatedLibrary(const std::wstring& name, EmulatedEntries entries)
{
    EmulatedTable& table = Table();
    const std::lock_guard<std::mutex> lock(table.m_mutex);
    const std::wstring lower = Lower(name);
    for (const EmulatedLibrary& library : table.m_libraries) {
        if (library.m_lowerName == lower)
            return;
    }
    table.m_libraries.push_back(EmulatedLibrary{lower, std::move(entries)});
}

bool IsEmulatedLibraryDisabled(const std::wstring& name)
{
    const char* list = std::getenv("VX_EMU_DISABLE");
    if (list == nullptr)
        return false;
    const std::wstring wanted = Lower(name);
    std::vector<std::string> items;
    Utils::Split(items, list, ",", /*keepEmpty=*/true);
    for (const std::string& item : items) {
        if (Lower(Utils::WidenString(item)) == wanted)
            return true;
    }
    return false;
}

DllLoader::~DllLoader()
{
    Unload();
}

void DllLoader::Unload()
{
    if (m_module != nullptr)
        ::dlclose(m_module);
    m_module = nullptr;
    m_emulated = nullptr;
    m_name.clear();
}

bool DllLoader::Load(const std::wstring& fileName, std::uint32_t /*flags*/)
{
    Unload();
    {
        EmulatedTable& table = Table();
        const std::lock_guard<std::mutex> lock(table.m_mutex);
        const std::wstring lower = Lower(fileName);
        for (const EmulatedLibrary& library : table.m_libraries) {
            if (library.m_lowerName != lower)
                continue;
            if (IsEmulatedLibraryDisabled(fileName))
                return false;
            m_emulated = &library.m_entries;
            m_name = fileName;
            return true;
        }
    }
    // Local binding: a library's symbols must not take the place of the program's own.
    m_module = ::dlopen(Utils::UnicodeToLocaleString(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr)
        return false;
    m_name = fileName;
    return true;
}

void* DllLoader::GetEntry(const std::string& name) const
{
    if (m_emulated != nullptr) {
        for (const auto& entry : *m_emulated) {
            if (entry.first == name)
                return entry.second;
        }
        return nullptr;
    }
    return m_module != nullptr ? ::dlsym(m_module, name.c_str()) : nullptr;
}

}  // namespace Win32
