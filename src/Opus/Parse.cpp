#include "Opus/Parse.h"

#include <opus/opus.h>

namespace Opus {

Result Parse(const unsigned char* data, unsigned length, ParseResult& result)
{
    constexpr int kMaxFrames = 48;
    const unsigned char* frames[kMaxFrames] = {};
    opus_int16 sizes[kMaxFrames] = {};
    const int count = opus_packet_parse(data, static_cast<opus_int32>(length), &result.m_toc, frames, sizes,
                                        &result.m_payloadOffset);
    Result res = ToResult(count, "opus_packet_parse");
    if (!res.IsOk())
        return res;
    ESS_ASSERT(count <= kMaxFrames);
    result.m_frames.reserve(kMaxFrames);
    result.m_frames.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        result.m_frames[static_cast<std::size_t>(i)] = {frames[i], static_cast<std::uint16_t>(sizes[i])};
    return res;
}

}  // namespace Opus
