#include "NyMeta/NyMetaMsgpackSerializer.h"

#include <string>

#include "ESS/Throw.h"
#include "NyMeta/MetaDispatcher.h"
#include "NyMeta/MsgPackDeserializer.h"
#include "NyMeta/MsgPackSerializer.h"
#include "NyMeta/NyDeserializer.h"
#include "NyMeta/NyMetaSerializationProcessor.h"
#include "NyMeta/NySerializer.h"

namespace NyMeta {

void NyMetaMsgpackSerializer::Serialize(const ObjectBase& obj, Utils::ByteArray& out)
{
    MsgPackSerializer writer(out);
    NySerializer<MsgPackSerializer> adapter(writer);
    NyMetaSerializationProcessor<NySerializer<MsgPackSerializer>> processor(adapter);
    // The writing walk only reads the record.
    DispatchMeta(const_cast<ObjectBase*>(&obj), processor, /*withBase=*/true);
}

void NyMetaMsgpackSerializer::DeserializeObject(ObjectBase& obj, const Utils::ByteArray& data)
{
    MsgPackDeserializer reader(data);
    NyDeserializer<MsgPackDeserializer> adapter(reader);
    NyMetaSerializationProcessor<NyDeserializer<MsgPackDeserializer>> processor(adapter);
    DispatchMeta(&obj, processor, /*withBase=*/true);
    if (reader.BytesLeft() != 0) {
        ESS_THROW_MSG("After deserialization " + std::to_string(reader.BytesLeft()) +
                      " bytes left unused. Possibly wrong input data.");
    }
}

}  // namespace NyMeta
