#include "PjShared/PjPlayer.h"

#include <exception>

#include <fmt/format.h>

#include "ESS/Assert.h"
#include "NyLogV2/StandardTags.h"
#include "Utils/ExceptionInfo.h"
#include "Utils/TextEncodings.h"

namespace PjShared {

PjPlayer::PjPlayer(NyLogV2::Log& log, std::unique_ptr<PjMediaSourceBase> src, const Callback& callback,
                   const std::string& name)
    : MsgObject(OwnedByCreator), m_log(log), m_src(std::move(src)), m_callback(callback), m_name(name)
{
    ESS_ASSERT(m_src);
    const PjMediaPortParams params(m_log, m_src->AudioParams(),
                                   [this](const NyDsp::RawFrame<short>& f) { return GetFrame(f); }, FrameFn());
    m_port = std::make_unique<PjMediaPort>(params, m_name);
}

// The port goes last: its owner has taken it out of the conference already.
PjPlayer::~PjPlayer()
{
    m_callback.clear();
    m_src.reset();
    m_port.reset();
}

bool PjPlayer::GetFrame(const NyDsp::RawFrame<short>& f)
{
    ESS_ASSERT(f.IsValid());
    if (m_finished)
        return false;
    PjMediaSourceBase::NextFrameResult r;
    try {
        r = m_src->NextFrame(f);
    } catch (const std::exception& e) {
        Finish(Utils::UnicodeToUtf8(Utils::ExceptionInfo(e).GetDescription()), true);
        return false;
    }
    const unsigned used = r.m_count < 0 ? 0u : static_cast<unsigned>(r.m_count);
    ZeroAudioFrameEnd(f, used);
    m_played += static_cast<std::int32_t>(used);
    if (r.m_end)
        Finish("", false);
    return true;
}

void PjPlayer::Finish(const std::string& errorText, bool failed)
{
    if (m_finished)
        return;
    m_finished = true;
    const std::string prefix = fmt::format("Player {} ({} samples): ", m_name, m_played.load());
    if (failed)
        m_log.Add(NyLogV2::TagError, (prefix + errorText).c_str());
    else
        m_log.Add(NyLogV2::TagInfo, (prefix + "OK").c_str());
    const Event event = failed ? Failed : Finished;
    PostLambda([this, event] {
        if (m_callback)
            m_callback(*this, event);
    });
}

}  // namespace PjShared
