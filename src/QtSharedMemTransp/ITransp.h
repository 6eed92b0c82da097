#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "Utils/ByteArray.h"
#include "Utils/IBasicInterface.h"

namespace QtSharedMemTransp {

// What a transport tells its user, always later, on the transport's thread.
struct Event {
    struct None {};
    // Ask GetState.
    struct StateChanged {};
    // Every queued byte has been placed in the ring (not necessarily read by the peer).
    struct SendBuffEmpty {};
    struct Data {
        Utils::ByteArray m_data;
    };

    std::variant<None, StateChanged, SendBuffEmpty, Data> m_value;
};

struct ClientProfile {
    // The segment's name; must not be empty.
    std::wstring m_name;
    // Receives every event; must be set.
    std::function<void(const Event&)> m_eventHandler;
    std::int32_t m_tickPeriodMs = 50;
    // How long the peer's tick may stay unchanged before the peer counts as gone.
    std::int32_t m_discTimeoutMs = 16000;
    // The send queue's limit as a multiple of the write ring's capacity.
    double m_sendQueueFactor = 8.0;
};

struct ServerProfile : ClientProfile {
    std::int32_t m_serverToClientSize = 16384;
    std::int32_t m_clientToServerSize = 16384;
};

// A byte stream to another process through one named shared-memory segment: the server makes the
// segment, the client attaches to it. Data moves on the transport's timer ticks. No
// reconnection: after Disconnected or Error a new connection needs new transports. Used and
// destroyed on the message thread that made it; destruction marks the segment disconnected.
class ITransp : public Utils::IBasicInterface {
public:
    enum StateValue { Initial = 0, Connected = 1, Disconnected = 2, Error = 3 };

    struct State {
        StateValue m_state;
        std::wstring m_reason;
    };

    // "Initial", "Connected", "Disconnected", "Error".
    static const char* StateName(StateValue state);

    virtual State GetState() const = 0;
    // Queues the bytes; in a state other than Connected, or over the queue limit, the transport
    // ends in Error instead.
    virtual void Send(const Utils::ByteArray& data) = 0;
};

// Never empty: a failure shows as the state Error.
std::unique_ptr<ITransp> CreateServer(const ServerProfile& profile);
std::unique_ptr<ITransp> CreateClient(const ClientProfile& profile);

// The segment's first word.
constexpr std::uint32_t kMagic = 0x5600A307u;

}  // namespace QtSharedMemTransp
