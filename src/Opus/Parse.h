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

// Whether the packet carries in-band redundancy of the frame before it (the SILK layer's low
// bitrate copy), which a FEC decode rebuilds that frame from. Takes nothing from the heap.
bool CarriesRedundancy(const unsigned char* data, unsigned length);

}  // namespace Opus
