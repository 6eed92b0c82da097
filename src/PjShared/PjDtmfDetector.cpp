#include "PjShared/PjDtmfDetector.h"

#include <cstdint>
#include <utility>

#include "Utils/ByteArray.h"

namespace PjShared {

namespace {

constexpr unsigned kRate = 8000;
constexpr int kHandOverMs = 20;
// A second of samples: the device thread allocates only when the owner's thread fell that far
// behind (or frames come faster than real time).
constexpr std::uint32_t kPendingBytes = kRate * sizeof(short);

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
    m_pending = Utils::ByteArray(std::uint32_t{0}, 0, kPendingBytes);
    m_port = std::make_unique<PjMediaPort>(params, "DtmfListenerPort");
    RunDelayed([this] { HandOver(); }, kHandOverMs, /*periodic=*/true);
}

// A frame that is being handed over finishes first; none reaches the detectors afterwards.
PjDtmfDetector::~PjDtmfDetector()
{
    Close();
    m_specialSubscription.Release();
    m_stdSubscription.Release();
    m_port.reset();
    m_special.reset();
    m_std.reset();
}

void PjDtmfDetector::Close()
{
    m_host.Close();
}

// Device thread, under the host's lock.
bool PjDtmfDetector::PutFrame(const NyDsp::RawFrame<short>& f)
{
    if (f.m_count == 0)
        return false;
    const std::uint32_t bytes = f.m_count * sizeof(short);
    const std::lock_guard<std::mutex> lock(m_pendingMutex);
    if (m_pending.Size() + bytes > m_pending.Capacity())
        m_pending = Utils::ByteArray(m_pending.Data(), m_pending.Size(), 2 * (m_pending.Capacity() + bytes));
    m_pending.Append(f.m_data, bytes);
    return true;
}

// The gathered samples go to both detectors as one shared block, in the order they came.
void PjDtmfDetector::HandOver()
{
    CheckContext();
    {
        const std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (m_pending.Size() == 0)
            return;
    }
    // Made outside the lock; the device thread only adds to the block meanwhile.
    Utils::ByteArray samples(std::uint32_t{0}, 0, kPendingBytes);
    {
        const std::lock_guard<std::mutex> lock(m_pendingMutex);
        std::swap(samples, m_pending);
    }
    m_std->PutData(samples);
    m_special->PutData(samples);
}

void PjDtmfDetector::Deliver(const std::string& text)
{
    PostLambda([this, text] {
        if (m_callback)
            m_callback(text);
    });
}

}  // namespace PjShared
