#pragma once

#include "ESS/Exception.h"

namespace Utils {

// What the wave-file writer and reader share: the format tags they know and their errors.
// Every error's message is its own short name.
class MsWaveBase {
public:
    // The format tag of the "fmt " chunk.
    enum class CodecFormat {
        Pcm = 1,    // 16-bit linear
        ALaw = 6,   // 8-bit G.711 A-law
        MuLaw = 7,  // 8-bit G.711 mu-law
    };

    class MsWaveException : public ESS::Exception {
    public:
        using ESS::Exception::Exception;
    };

    // Writer: a format it cannot write; reader: a file it cannot take.
    class BadFormat : public MsWaveException {
    public:
        using MsWaveException::MsWaveException;
    };

protected:
    MsWaveBase() = default;
    ~MsWaveBase() = default;
};

}  // namespace Utils
