#include "Platform/WinImpl/Win32/DllLoader.h"

#include <dlfcn.h>

#include "Utils/TextEncodings.h"

namespace Win32 {

DllLoader::~DllLoader()
{
    Unload();
}

void DllLoader::Unload()
{
    if (m_module != nullptr)
        ::dlclose(m_module);
    m_module = nullptr;
    m_name.clear();
}

bool DllLoader::Load(const std::wstring& fileName, std::uint32_t /*flags*/)
{
    Unload();
    // Local binding: a library's symbols must not take the place of the program's own.
    m_module = ::dlopen(Utils::UnicodeToLocaleString(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr)
        return false;
    m_name = fileName;
    return true;
}

void* DllLoader::GetEntry(const std::string& name) const
{
    return m_module != nullptr ? ::dlsym(m_module, name.c_str()) : nullptr;
}

}  // namespace Win32
