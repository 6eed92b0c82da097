#pragma once

#include <cstdint>
#include <string>

namespace PjShared {

// Format of a port or a source.
struct PjAudioParams {
    std::uint32_t m_channelCount = 0;
    std::uint32_t m_clockRate = 0;
    std::uint32_t m_bitsPerSample = 16;
    std::uint32_t m_samplesPerFrame = 0;  // all channels together

    // "ch count {}, rate {}, bits per sample {}, samples per frame {}"
    std::string ToString() const;
    bool operator==(const PjAudioParams&) const = default;
};

// The conference slot of the sound card.
constexpr int c_soundCardConfSlot = 0;

// Which conference members a port sends to and receives from. A source is connected to a sink
// when the source may send to the sink's kind and the sink may receive from the source's kind;
// the sound card is one kind, every other port the other.
struct PjPortConnectionRule {
    enum Flag : std::uint32_t {
        txToSoundCard = 1,
        txToPorts = 2,
        rxFromSoundCard = 4,
        rxFromPorts = 8,
    };
    std::uint32_t m_bits = 0;

    constexpr bool Has(Flag flag) const { return (m_bits & flag) != 0; }
    // Whether this port, a source, feeds sink.
    constexpr bool SendsTo(const PjPortConnectionRule& sink, bool sourceIsCard, bool sinkIsCard) const
    {
        return Has(sinkIsCard ? txToSoundCard : txToPorts) && sink.Has(sourceIsCard ? rxFromSoundCard : rxFromPorts);
    }

    static constexpr PjPortConnectionRule SoundCard() { return {txToPorts | rxFromPorts}; }
    static constexpr PjPortConnectionRule RtpStream() { return {txToSoundCard | txToPorts | rxFromSoundCard | rxFromPorts}; }
    static constexpr PjPortConnectionRule Player() { return {txToSoundCard | txToPorts}; }
    static constexpr PjPortConnectionRule Listener() { return {rxFromPorts}; }
};

}  // namespace PjShared
