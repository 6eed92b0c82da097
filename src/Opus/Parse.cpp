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

bool CarriesRedundancy(const unsigned char* data, unsigned length)
{
    // Configurations 16 to 31 are CELT only: no SILK layer.
    if (data == nullptr || length == 0 || (data[0] & 0x80) != 0)
        return false;
    const unsigned char* frames[48] = {};
    opus_int16 sizes[48] = {};
    if (opus_packet_parse(data, static_cast<opus_int32>(length), nullptr, frames, sizes, nullptr) <= 0 ||
        sizes[0] == 0)
        return false;
    // The SILK layer of the first frame opens, per channel (mid, then side), with one voice
    // activity flag per 20 ms SILK frame and then the redundancy flag; each is coded as an even
    // bit, so they are the leading bits of the frame's first byte.
    const int perFrame = opus_packet_get_samples_per_frame(data, 48000);
    const int silkFrames = perFrame > 960 ? perFrame / 960 : 1;
    const unsigned head = frames[0][0];
    bool redundancy = ((head >> (7 - silkFrames)) & 1) != 0;
    if (opus_packet_get_nb_channels(data) == 2)
        redundancy = redundancy || ((head >> (6 - 2 * silkFrames)) & 1) != 0;
    return redundancy;
}

}  // namespace Opus
