// Test-side payload writer: the range encoder with the frame symbol order, building payloads
// from chosen parameters.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "SilkCodec/SilkDecoder.h"

namespace SilkCodecTest {

struct WriterFrame {
    SilkFrameIndices indices{};
    std::vector<int8_t> pulses;
};

// Frames of one packet at rateKhz; every frame but the last gets terminator 1, the last its own
// indices.terminator. Redundancy bytes are appended raw behind the stream.
std::vector<uint8_t> WritePayload(int32_t rateKhz, const std::vector<WriterFrame> &frames,
                                  const std::vector<uint8_t> &redundancy = {});

struct RandomFrameOptions {
    int32_t rateKhz = 16;
    int signalType = -1; // -1: random
    int maxPulse = 4;
    int pulseDensity = 30;
    int vadFlag = -1; // -1: random
    bool firstInPacket = true;
};

WriterFrame RandomFrame(std::mt19937 &rng, const RandomFrameOptions &options);

} // namespace SilkCodecTest
