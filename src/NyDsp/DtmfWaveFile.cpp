/*
 * Searches a wave file for DTMF digits offline and offers that as a console item. The file is read
 * through the wave reader, thinned to every factor-th sample, made linear 16-bit and fed to a new
 * detector. The detector's take after the last sample is the result. ReadDtmfFromFile wraps this
 * and turns the library's exceptions into a printed message.
 */
#include "NyDsp/DtmfWaveFile.h"

#include <QString>

#include "ESS/Throw.h"
#include "NyDsp/DtmfDetector.h"
#include "Utils/MsWaveReader.h"
#include "pjmedia/alaw_ulaw.h"

namespace NyDsp {

namespace {

const unsigned kDetectorRate = 8000;

enum FormatTag { kPcm = 1, kALaw = 6, kMuLaw = 7 };

// PCM keeps the low 16 bits. A-law and mu-law take the low 8 bits as the code to expand. Any other
// tag throws.
int ToLinear(int formatTag, int sample)
{
    switch (formatTag) {
    case kPcm:
        return sample & 0xFFFF;
    case kALaw:
        return pjmedia_alaw2linear(static_cast<unsigned>(sample & 0xFF));
    case kMuLaw:
        return pjmedia_ulaw2linear(static_cast<unsigned>(sample & 0xFF));
    default:
        ESS_THROW(DtmfWaveError, "Unsupported wave format " + std::to_string(formatTag));
    }
}

// Converts an exception's wide message through QString for the narrow output stream.
std::string Narrow(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

}  // namespace

std::string DetectDtmfInWaveFile(const std::string& path, bool special)
{
    Utils::MsWaveReader reader(QString::fromStdString(path));
    const Utils::MsWaveReader::FmtChunk& fmt = reader.Format();

    DtmfDetectorProfile profile;
    profile.twist = 8;
    profile.reverseTwist = 8;
    profile.threshold = -26;
    profile.special = special;
    profile.sampleRate = static_cast<int>(kDetectorRate);

    // This is integer division. 16000 Hz gives 2 and keeps samples 0, 2, 4 and so on; 8000 Hz
    // gives 1 and keeps every sample. Any rate below 8000 gives 0 and is refused below.
    const unsigned factor = fmt.SampleRate / kDetectorRate;
    if (factor == 0)
        ESS_THROW(DtmfWaveError, "Sample rate " + std::to_string(fmt.SampleRate) + " Hz is below 8000 Hz");

    DtmfDetector detector(profile);
    unsigned count = 0;
    for (Utils::MsWaveReader::Iterator it(reader, 0); !it.AtEnd(); it.Next()) {
        // count runs over every sample the iterator yields, so only indices that are multiples of
        // factor reach the detector.
        if (count++ % factor != 0)
            continue;
        detector.PutSample(ToLinear(fmt.Format, it.Get() & 0xFFFF) & 0xFFFF);
    }
    // The std::string return value copies the take, because the take is a reference into the local
    // detector.
    return detector.TakeDetected();
}

int ReadDtmfFromFile(const Utils::ArgStringList& params, std::ostream& out, std::istream& in)
{
    if (params.size() != 1) {
        out << "Wrong cmd. Expected: ReadDtmfFromFile filename" << std::endl;
        return -1;
    }
    std::string digits;
    try {
        // This item always searches with the special tone table.
        digits = DetectDtmfInWaveFile(params.front(), /*special=*/true);
    } catch (const ESS::Exception& e) {
        // A file given by hand that cannot be searched is the user's mistake, not a fault.
        out << "Can't read DTMF from '" << params.front() << "': " << Narrow(e.Message()) << std::endl;
        return -1;
    }
    out << "Special dtmf signals detected: " << digits << std::flush;
    // Holds the console until one character arrives on in.
    in.get();
    return 0;
}

}  // namespace NyDsp
