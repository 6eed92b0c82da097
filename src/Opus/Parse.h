#pragma once

#include "Opus/Error.h"

#include <cstdint>
#include <vector>

namespace Opus {

struct ParseResult {
    struct Frame {
        const unsigned char* m_data;
        std::uint16_t m_size;
    };

    unsigned char m_toc = 0;
    int m_payloadOffset = 0;
    std::vector<Frame> m_frames;
};

// Splits a packet into its frames (pointers into the packet).
Result Parse(const unsigned char* data, unsigned length, ParseResult& result);

}  // namespace Opus
