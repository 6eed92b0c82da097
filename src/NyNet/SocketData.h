#pragma once

#include <cstdint>
#include <string>

#include <boost/system/error_code.hpp>

#include "NyNet/HostAddr.h"
#include "NyNet/SocketIdBase.h"
#include "Utils/ByteArray.h"

namespace NyNet {

// Bytes that arrived on a socket: shared, not changed once delivered.
struct SocketData {
    SocketData(const SocketIdBase* id, const HostAddr& peer, const Utils::ByteArray& data)
        : m_id(id), m_peer(peer), m_data(data)
    {
    }

    const SocketIdBase* m_id;
    // The remote end as the socket reported it when the bytes were handed over.
    HostAddr m_peer;
    Utils::ByteArray m_data;
};

// A failed or broken socket operation.
struct SocketError {
    SocketError(const SocketIdBase* id, const std::wstring& message, std::int32_t code)
        : m_id(id), m_message(message), m_code(code)
    {
    }

    // The socket library's text and value of ec.
    SocketError(const SocketIdBase* id, const boost::system::error_code& ec);

    const SocketIdBase* m_id;
    std::wstring m_message;
    std::int32_t m_code;
};

}  // namespace NyNet
