#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <boost/function.hpp>

#include "NyDsp/RealTimeDtmfDetector.h"
#include "NyLogV2/Log.h"
#include "PjShared/PjMediaPort.h"
#include "Utils/ByteArray.h"
#include "Utils/FuncHost.h"
#include "Utils/Notification.h"
#include "Utils/SafeRef.h"
#include "iCore/MsgObject.h"

namespace PjShared {

// The conference member "DtmfListenerPort": it hears what the other ports send, finds DTMF digits
// of the standard and of the special tone table in it, and hands each text ("D" or "M" and the
// digits) to its callback on the thread that made it. The device thread only copies frames into a
// pending buffer; every 20 ms the owner's thread hands what has gathered to both detectors, so the
// device thread never wakes another thread (a wake-up per frame was the most the engine added to a
// device cycle).
class PjDtmfDetector : public iCore::MsgObject {
public:
    PjDtmfDetector(NyLogV2::Log& log, const boost::function<void(const std::string&)>& callback);
    ~PjDtmfDetector() override;

    Utils::SafeRef<PjMediaPort> Port() { return Utils::SafeRef<PjMediaPort>(m_port.get()); }
    // From now on the port refuses every frame (PJ_EINVALIDOP); a frame being taken finishes
    // first. Destruction begins with it.
    void Close();

private:
    bool PutFrame(const NyDsp::RawFrame<short>& f);
    void HandOver();
    void Deliver(const std::string& text);

    NyLogV2::Log& m_log;
    boost::function<void(const std::string&)> m_callback;
    std::unique_ptr<NyDsp::RealTimeDtmfDetector> m_std;
    std::unique_ptr<NyDsp::RealTimeDtmfDetector> m_special;
    Utils::FuncHost m_host;
    Utils::NotificationHandle m_stdSubscription;
    Utils::NotificationHandle m_specialSubscription;
    // The samples of the frames not yet handed over; the device thread appends, the owner's thread
    // takes the block and leaves an empty one.
    std::mutex m_pendingMutex;
    Utils::ByteArray m_pending;
    std::unique_ptr<PjMediaPort> m_port;
};

}  // namespace PjShared
