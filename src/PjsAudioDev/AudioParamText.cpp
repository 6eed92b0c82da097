/*
 * Formats a library audio parameter record and a library status code as narrow text, which the
 * stream and the driver use when they log device parameters and errors.
 */
#include "PjsAudioDev/AudioParamText.h"

#include <sstream>

#include "PjShared/Helpers.h"
#include "Utils/TextEncodings.h"

namespace PjsAudioDev {

std::string AudioParamText(const pjmedia_aud_param& param)
{
    std::ostringstream s;
    s << "bps=" << param.bits_per_sample << " ch=" << param.channel_count << " clockRate=" << param.clock_rate
      << " cfgEnable=" << param.cng_enabled << " direction=" << static_cast<int>(param.dir)
      << " AEC=" << param.ec_enabled << " Flags=" << param.flags << " InRoute=" << static_cast<int>(param.input_route)
      << " InVol=" << param.input_vol << " OutRoute=" << static_cast<int>(param.output_route)
      << " OutVol=" << param.output_vol << " PLayId=" << param.play_id << " RecId=" << param.rec_id
      << " Sample/frame=" << param.samples_per_frame;
    return s.str();
}

std::string ErrorDescNarrow(int status)
{
    std::string out;
    // ASCII passes unchanged, but any other unit keeps only its low byte; for example, 0x0444
    // becomes 0x44.
    for (char16_t unit : Utils::ToUtf16Units(PjShared::Helpers::ResolveErrorDesc(status)))
        out += static_cast<char>(unit & 0xFF);
    return out;
}

}  // namespace PjsAudioDev
