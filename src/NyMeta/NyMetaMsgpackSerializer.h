#pragma once

#include "NyMeta/ObjectBase.h"
#include "Utils/ByteArray.h"

namespace NyMeta {

// The control payload of a record: a flat run of MessagePack items, for each field (base fields
// first, in description order) its type code and its value; nested records inline without a code.
// No lock, no state between calls; the caller's thread.
struct NyMetaMsgpackSerializer {
    // Appends obj's payload to out (what out held stays in front).
    static void Serialize(const ObjectBase& obj, Utils::ByteArray& out);

    // Overwrites every field of obj from data (without clearing first). Throws ESS::Exception,
    // msgpack::type_error, msgpack::unpack_error, SmartEnum::ConvertionException or
    // std::bad_alloc; obj then holds the fields read so far and is to be discarded.
    template <class T>
    static void Deserialize(T& obj, const Utils::ByteArray& data)
    {
        DeserializeObject(obj, data);
    }

    static void DeserializeObject(ObjectBase& obj, const Utils::ByteArray& data);
};

}  // namespace NyMeta
