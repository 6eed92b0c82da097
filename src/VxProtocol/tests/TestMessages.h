#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "NyMeta/Info.h"
#include "Utils/ByteArray.h"
#include "VxProtocol/CommandList.h"
#include "VxProtocol/Message.h"

// Small messages and command lists of a protocol made up for the packet-layer tests.
namespace VxProtocolTest {

struct Ping : VxProtocol::Message {
    std::int32_t m_num = 0;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_num", &m_num);
        return info;
    }
};

struct Note : VxProtocol::Message {
    std::string m_text;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_text", &m_text);
        return info;
    }
};

struct Blob : VxProtocol::Message {
    Utils::ByteArray m_data;

    std::shared_ptr<const NyMeta::Info> CreateInfo() const override
    {
        auto info = std::make_shared<NyMeta::Info>(this);
        info->AddField("m_data", &m_data);
        return info;
    }
};

// Requests: Ping 0, Note 1, Blob 2.
struct Requests : VxProtocol::CommandList {
    Requests() : CommandList(true)
    {
        Add<Ping>(false);
        Add<Note>(false);
        Add<Blob>(false);
    }
};

// Responses: Note 0, Ping 1 (quiet).
struct Responses : VxProtocol::CommandList {
    Responses() : CommandList(false)
    {
        Add<Note>(false);
        Add<Ping>(true);
    }
};

inline Ping MakePing(std::int32_t num)
{
    Ping p;
    p.m_num = num;
    return p;
}

inline Note MakeNote(const std::string& text)
{
    Note n;
    n.m_text = text;
    return n;
}

// Bytes from a hex text with optional blanks ("01 00 ff").
Utils::ByteArray Hex(const std::string& text);
// Lower-case hex without blanks.
std::string ToHex(const Utils::ByteArray& bytes);
// a then b in one array.
Utils::ByteArray Concat(const Utils::ByteArray& a, const Utils::ByteArray& b);
// count bytes from offset.
Utils::ByteArray Slice(const Utils::ByteArray& bytes, std::uint32_t offset, std::uint32_t count);

}  // namespace VxProtocolTest
