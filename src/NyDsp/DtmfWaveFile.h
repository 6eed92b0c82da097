#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "ESS/Exception.h"
#include "Utils/Guarded/AppEntry.h"

namespace NyDsp {

// A wave file the DTMF search cannot take: a format tag other than PCM, A-law or mu-law, or a
// sample rate below 8000 Hz.
class DtmfWaveError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// The DTMF digits on the first channel of a wave file, in order. The channel is decimated to
// 8000 Hz by the integer factor rate / 8000 (no low-pass filter); A-law and mu-law samples are
// expanded first. Raises the wave reader's errors and DtmfWaveError.
std::string DetectDtmfInWaveFile(const std::string& path, bool special);

// The "ReadDtmfFromFile" app item: params holds the wave file's path. Prints the special digits
// found to out, then waits for one character from in; 0. A wrong parameter count or a file that
// cannot be searched prints why; -1.
int ReadDtmfFromFile(const Utils::ArgStringList& params, std::ostream& out, std::istream& in);

}  // namespace NyDsp
