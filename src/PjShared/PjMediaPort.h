#pragma once

#include <atomic>
#include <string>

#include <boost/function.hpp>
#include <pjmedia/port.h>

#include "NyDsp/RawFrame.h"
#include "NyLogV2/Log.h"
#include "PjShared/PjAudioParams.h"
#include "PjShared/PjstrPool.h"
#include "Utils/SafeRefServer.h"

namespace PjShared {

using FrameFn = boost::function<bool(const NyDsp::RawFrame<short>&)>;

// What a port is made from; logs "Created media params for: {}" with the format.
struct PjMediaPortParams {
    PjMediaPortParams(NyLogV2::Log& log, const PjAudioParams& format, const FrameFn& getFrame, const FrameFn& putFrame);

    NyLogV2::Log& m_log;
    PjAudioParams m_format;
    FrameFn m_getFrame;
    FrameFn m_putFrame;
};

// A media library port whose frame callbacks call engine functions, on the audio device thread.
// A function that answers false (or none) makes the callback report PJ_EINVALIDOP; a get frame
// is then of type "none". The owner takes the port out of the conference before destroying it.
class PjMediaPort : public Utils::SafeRefServer {
public:
    PjMediaPort(const PjMediaPortParams& params, const std::string& name);
    ~PjMediaPort() override;

    pjmedia_port& Port() { return m_port; }
    const std::string& Name() const { return m_name; }

    // The library's callbacks.
    static pj_status_t GetFrame(pjmedia_port* port, pjmedia_frame* frame);
    static pj_status_t PutFrame(pjmedia_port* port, pjmedia_frame* frame);

private:
    pj_status_t OnGetFrame(pjmedia_frame& frame);
    pj_status_t OnPutFrame(pjmedia_frame& frame);

    PjMediaPortParams m_params;
    pjmedia_port m_port{};
    std::string m_name;
    PjstrPool m_strings;
    std::atomic<std::int32_t> m_inDeletion{0};
};

// Zeroes the samples of f from usedInBegin to its end; asserts "usedInBegin <= f.m_count".
void ZeroAudioFrameEnd(const NyDsp::RawFrame<short>& f, unsigned usedInBegin);

}  // namespace PjShared
