#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/function.hpp>

#include "NyLogV2/Log.h"
#include "PjShared/PjMediaPort.h"
#include "PjShared/PjMediaSourceBase.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObject.h"

namespace PjShared {

// A port that plays a source into the conference and tells its owner, on the thread that made
// it, when the source ended (event 0) or failed (event 1). After that the port gives "none".
class PjPlayer : public iCore::MsgObject {
public:
    enum Event : std::int32_t { Finished = 0, Failed = 1 };
    using Callback = boost::function<void(PjPlayer&, Event)>;

    // Asserts "m_src".
    PjPlayer(NyLogV2::Log& log, std::unique_ptr<PjMediaSourceBase> src, const Callback& callback,
             const std::string& name = "PjPlayer");
    ~PjPlayer() override;

    Utils::SafeRef<PjMediaPort> Port() { return Utils::SafeRef<PjMediaPort>(m_port.get()); }
    std::int32_t Played() const { return m_played.load(); }

    // One frame from the source, zero-padded; false once finished. Device thread.
    bool GetFrame(const NyDsp::RawFrame<short>& f);

private:
    void Finish(const std::string& errorText, bool failed);

    NyLogV2::Log& m_log;
    std::unique_ptr<PjMediaPort> m_port;
    std::unique_ptr<PjMediaSourceBase> m_src;
    Callback m_callback;
    std::string m_name;
    bool m_finished = false;
    std::atomic<std::int32_t> m_played{0};
};

}  // namespace PjShared
