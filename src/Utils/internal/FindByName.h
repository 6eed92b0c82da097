#pragma once

#include "Utils/ManagedList.h"

#include <string>

namespace Utils::detail {

// The first element whose Name() equals name exactly, or null.
template <class T>
const T* FindByName(const ManagedList<T>& list, const std::string& name)
{
    for (std::size_t i = 0; i < list.Size(); ++i) {
        if (list[i]->Name() == name) {
            return list[i];
        }
    }
    return nullptr;
}

}  // namespace Utils::detail
