// libopus's own concealment, for tests that compare the codec's output with it.
#pragma once

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <vector>

namespace PjOpusTest {

// libopus's concealment of dec's next frame of spf samples (mono), made on a copy of its state (one
// block that points nowhere into itself); dec stays as it was.
inline std::vector<opus_int16> PlainConcealment(const OpusDecoder* dec, unsigned spf)
{
    const auto* state = reinterpret_cast<const unsigned char*>(dec);
    std::vector<unsigned char> copy(state, state + opus_decoder_get_size(1));
    std::vector<opus_int16> out(spf);
    EXPECT_EQ(opus_decode(reinterpret_cast<OpusDecoder*>(copy.data()), nullptr, 0, out.data(), static_cast<int>(spf), 0),
              static_cast<int>(spf));
    return out;
}

}  // namespace PjOpusTest
