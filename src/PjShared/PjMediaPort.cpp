#include "PjShared/PjMediaPort.h"

#include <algorithm>

#include <fmt/format.h>
#include <pj/errno.h>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "PjShared/Helpers.h"

namespace PjShared {

namespace {

constexpr unsigned kPortSignature = 5376;

// The frame's samples, or none for a frame without buffer or without one whole sample.
bool HasSamples(const pjmedia_frame& frame)
{
    return frame.buf != nullptr && frame.size >= sizeof(short);
}

NyDsp::RawFrame<short> View(pjmedia_frame& frame)
{
    return NyDsp::RawFrame<short>(static_cast<short*>(frame.buf), static_cast<unsigned>(frame.size / sizeof(short)));
}

}  // namespace

std::string PjAudioParams::ToString() const
{
    return fmt::format("ch count {}, rate {}, bits per sample {}, samples per frame {}", m_channelCount, m_clockRate,
                       m_bitsPerSample, m_samplesPerFrame);
}

PjMediaPortParams::PjMediaPortParams(NyLogV2::Log& log, const PjAudioParams& format, const FrameFn& getFrame,
                                     const FrameFn& putFrame)
    : m_log(log), m_format(format), m_getFrame(getFrame), m_putFrame(putFrame)
{
    m_log.Add(NyLogV2::TagInfo, "Created media params for: {}", m_format.ToString());
}

PjMediaPort::PjMediaPort(const PjMediaPortParams& params, const std::string& name) : m_params(params), m_name(name)
{
    const pj_str_t pjName = m_strings.Make(m_name.empty() ? std::string("port") : m_name);
    const PjAudioParams& f = m_params.m_format;
    Helpers::PjsExecApi(
        m_params.m_log,
        [&] {
            return pjmedia_port_info_init(&m_port.info, &pjName, kPortSignature, f.m_clockRate, f.m_channelCount,
                                          f.m_bitsPerSample, f.m_samplesPerFrame);
        },
        L"pjmedia_port_info_init", true);
    m_port.port_data.pdata = this;
    m_port.get_frame = &PjMediaPort::GetFrame;
    m_port.put_frame = &PjMediaPort::PutFrame;
}

PjMediaPort::~PjMediaPort()
{
    m_inDeletion = 1;
    Helpers::PjsExecApi(m_params.m_log, [&] { return pjmedia_port_destroy(&m_port); }, L"pjmedia_port_destroy", true);
}

pj_status_t PjMediaPort::GetFrame(pjmedia_port* port, pjmedia_frame* frame)
{
    ESS_ASSERT(port != 0);
    ESS_ASSERT(frame != 0);
    auto* owner = static_cast<PjMediaPort*>(port->port_data.pdata);
    if (owner == nullptr || !HasSamples(*frame)) {
        frame->type = PJMEDIA_FRAME_TYPE_NONE;
        return PJ_SUCCESS;
    }
    return owner->OnGetFrame(*frame);
}

pj_status_t PjMediaPort::PutFrame(pjmedia_port* port, pjmedia_frame* frame)
{
    ESS_ASSERT(port != 0);
    ESS_ASSERT(frame != 0);
    auto* owner = static_cast<PjMediaPort*>(port->port_data.pdata);
    if (owner == nullptr || !HasSamples(*frame))
        return PJ_SUCCESS;
    return owner->OnPutFrame(*frame);
}

pj_status_t PjMediaPort::OnGetFrame(pjmedia_frame& frame)
{
    ESS_ASSERT(!m_inDeletion.load());
    const bool ok = m_params.m_getFrame ? m_params.m_getFrame(View(frame)) : false;
    frame.type = ok ? PJMEDIA_FRAME_TYPE_AUDIO : PJMEDIA_FRAME_TYPE_NONE;
    ESS_ASSERT(!m_inDeletion.load());
    return ok ? PJ_SUCCESS : PJ_EINVALIDOP;
}

pj_status_t PjMediaPort::OnPutFrame(pjmedia_frame& frame)
{
    ESS_ASSERT(!m_inDeletion.load());
    const bool ok = m_params.m_putFrame ? m_params.m_putFrame(View(frame)) : false;
    ESS_ASSERT(!m_inDeletion.load());
    return ok ? PJ_SUCCESS : PJ_EINVALIDOP;
}

void ZeroAudioFrameEnd(const NyDsp::RawFrame<short>& f, unsigned usedInBegin)
{
    ESS_ASSERT(usedInBegin <= f.m_count);
    std::fill(f.m_data + usedInBegin, f.m_data + f.m_count, short(0));
}

}  // namespace PjShared
