#pragma once

#include <memory>
#include <string>
#include <typeinfo>

#include "NyMeta/DefaultMetaCache.h"
#include "NyMeta/ObjectBaseCached.h"
#include "Platform/Base/TypeName.h"

namespace VxProtocol {

// Base of every message that travels in a packet payload.
using Message = NyMeta::ObjectBaseCached<NyMeta::DefaultMetaCache>;
using MessagePtr = std::shared_ptr<Message>;

// The name under which a message type is listed, sent and recognised. Nothing of it goes on the
// wire; it is the full run-time type name, unique per type.
template <class T>
const std::string& MessageTypeName()
{
    // Demangled once per type: every sent and every dispatched packet asks for it.
    static const std::string name = Platform::RawTypeName(typeid(T));
    return name;
}

}  // namespace VxProtocol
