#pragma once

#include <functional>
#include <string>

#include "NyMeta/EnumRawInfo.h"

namespace NyMeta {

class SmartEnum;

// What a smart-enum field's description shares: the type's table, its run-time type name and the
// way from the field's address to the field.
struct EnumMetaInfo {
    const EnumRawInfo* m_rawInfo = nullptr;
    std::string m_typeId;
    std::function<SmartEnum*(void*)> m_extract;
};

}  // namespace NyMeta
