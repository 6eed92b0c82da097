#pragma once

#include <cstdint>

namespace VxProtocol {

// Index of a message type in a command list; the wire field "cmd". Negative means "none".
class CommandId {
public:
    CommandId() = default;
    explicit CommandId(std::int32_t value) : m_value(value) {}

    std::int32_t Value() const { return m_value; }
    bool IsBad() const { return m_value < 0; }

    friend bool operator==(CommandId a, CommandId b) = default;

private:
    std::int32_t m_value = -1;
};

// Selects the dispatch context at the receiver; 0 is the default context.
class ContextId {
public:
    ContextId() = default;
    explicit ContextId(std::int32_t value) : m_value(value) {}

    std::int32_t Value() const { return m_value; }

    friend bool operator==(ContextId a, ContextId b) = default;

private:
    std::int32_t m_value = 0;
};

}  // namespace VxProtocol
