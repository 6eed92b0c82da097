#include "PjShared/PjDtmfDetector.h"

#include "Utils/ByteArray.h"

namespace PjShared {

namespace {

constexpr unsigned kRate = 8000;

}  // namespace

PjDtmfDetector::PjDtmfDetector(NyLogV2::Log& log, const boost::function<void(const std::string&)>& callback)
    : MsgObject(OwnedByCreator),
      m_log(log),
      m_callback(callback),
      m_std(std::make_unique<NyDsp::RealTimeDtmfDetector>(getMsgThread(), kRate, false)),
      m_special(std::make_unique<NyDsp::RealTimeDtmfDetector>(getMsgThread(), kRate, true))
{
    m_stdSubscription = m_std->m_digitsDetected.Subscribe([this](std::string digits) { Deliver("D" + digits); });
    m_specialSubscription =
        m_special->m_digitsDetected.Subscribe([this](std::string digits) { Deliver("M" + digits); });
    const PjMediaPortParams params(
        m_log, {1, kRate, 16, 160}, FrameFn(),
        m_host.Wrap(boost::function<bool(const NyDsp::RawFrame<short>&)>(
            [this](const NyDsp::RawFrame<short>& f) { return PutFrame(f); })));
    m_port = std::make_unique<PjMediaPort>(params, "DtmfListenerPort");
}

// A frame that is being handed over finishes first; none reaches the detectors afterwards.
PjDtmfDetector::~PjDtmfDetector()
{
    m_host.Close();
    m_specialSubscription.Release();
    m_stdSubscription.Release();
    m_port.reset();
    m_special.reset();
    m_std.reset();
}

// Device thread, under the host's lock.
bool PjDtmfDetector::PutFrame(const NyDsp::RawFrame<short>& f)
{
    if (f.m_count == 0)
        return false;
    const Utils::ByteArray samples(f.m_data, f.m_count * sizeof(short));
    m_std->PutData(samples);
    m_special->PutData(samples);
    return true;
}

void PjDtmfDetector::Deliver(const std::string& text)
{
    PostLambda([this, text] {
        if (m_callback)
            m_callback(text);
    });
}

}  // namespace PjShared
