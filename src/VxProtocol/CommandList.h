#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ESS/Assert.h"
#include "NyMeta/NyMetaMsgpackSerializer.h"
#include "NyMeta/NyMetaObjectClearProcessor.h"
#include "Utils/ByteArray.h"
#include "VxProtocol/CommandId.h"
#include "VxProtocol/Message.h"

namespace VxProtocol {

// The message types of one direction of a protocol, in command-id order: the position of a type
// is its "cmd" on the wire, so new types go at the end. A protocol derives one list per
// direction and adds its types in its constructor. Fixed after construction; no lock.
class CommandList {
public:
    using CreateFn = std::function<MessagePtr(const Utils::ByteArray&)>;

    struct Info {
        Info(std::string typeName, CreateFn createFn, bool quiet);

        std::string m_typeName;
        // Decodes a payload into a new message of the type; throws what the decoder throws.
        CreateFn m_createFn;
        // Packets of the type are never logged, on either side.
        bool m_quiet;
    };

    virtual ~CommandList() = default;

    // Appends T; a type may be listed once.
    template <class T>
    void Add(bool quiet)
    {
        const std::string name = MessageTypeName<T>();
        ESS_ASSERT(TypeToCommand(name).IsBad());
        m_types.emplace_back(name, &Decode<T>, quiet);
    }

    // The id of the type of that name, or a bad id.
    CommandId TypeToCommand(const std::string& typeName) const;

    // A new message of entry id decoded from payload.
    MessagePtr Create(CommandId id, const Utils::ByteArray& payload) const;

    bool IsRequest() const { return m_isRequest; }
    std::int32_t Count() const { return static_cast<std::int32_t>(m_types.size()); }
    // id must be within the list.
    const Info& Entry(CommandId id) const;

protected:
    // isRequest: the list of what the requester sends.
    explicit CommandList(bool isRequest) : m_isRequest(isRequest) {}

private:
    template <class T>
    static MessagePtr Decode(const Utils::ByteArray& payload)
    {
        auto msg = std::make_shared<T>();
        NyMeta::ClearObject(msg.get());
        NyMeta::NyMetaMsgpackSerializer::Deserialize(*msg, payload);
        return msg;
    }

    bool m_isRequest;
    std::vector<Info> m_types;
};

}  // namespace VxProtocol
