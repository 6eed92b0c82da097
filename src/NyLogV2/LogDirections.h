#pragma once

#include "NyLogV2/IFormatter.h"
#include "NyLogV2/IOutputDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace NyLogV2 {

// The log root's directions, written in order. Editing functions given to
// LogRoot::ChangeDirections work on a copy and may change the vector freely.
class LogDirections {
public:
    struct Direction {
        std::string m_id;
        std::shared_ptr<IFormatter> m_formatter;
        std::shared_ptr<IOutputDevice> m_device;

        bool Valid() const { return !m_id.empty() && m_formatter && m_device; }
    };

    // Asserts "dir.Valid()"; an id already present is the failed assertion
    // "Dublicate direction: <id>".
    void Add(Direction dir);

    std::vector<Direction>& Items() { return m_items; }
    const std::vector<Direction>& Items() const { return m_items; }

    // One "id '..'; formatter ..; device .." line per direction.
    std::string Describe() const;

private:
    std::vector<Direction> m_items;
};

}  // namespace NyLogV2
