#include "HostChannel.h"

#include <chrono>
#include <cstring>

namespace VcTestHost {

namespace {

HostChannel* g_host = nullptr;
int g_initHandleTarget = 0;
void* const kInitHandle = &g_initHandleTarget;

std::uint32_t InitFn(void** initHandle, CHANNEL_DEF* channels, int32_t count, uint32_t, VxChInitEventFn proc)
{
    return g_host->Init(initHandle, channels, count, proc);
}
std::uint32_t OpenFn(void* initHandle, std::uint32_t* openHandle, char*, VxChOpenEventFn proc)
{
    return g_host->Open(initHandle, openHandle, proc);
}
std::uint32_t CloseFn(std::uint32_t) { return VXCH_RC_OK; }
std::uint32_t WriteFn(std::uint32_t openHandle, void* data, std::uint32_t length, void* userData)
{
    return g_host->Write(openHandle, data, length, userData);
}

}  // namespace

EventThread::EventThread() : m_thread([this] { Loop(); }) {}

EventThread::~EventThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

void EventThread::Post(std::function<void()> fn)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    m_cv.notify_all();
}

void EventThread::RunSync(const std::function<void()>& fn)
{
    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
    Post([&] {
        fn();
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneCv.notify_all();
    });
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCv.wait(lock, [&] { return done; });
}

void EventThread::Loop()
{
    for (;;) {
        std::function<void()> fn;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        fn();
    }
}

HostChannel::HostChannel(std::uint32_t seed) : m_random(seed)
{
    g_host = this;
    m_uplink = std::thread([this] { UplinkLoop(); });
    m_downlink = std::thread([this] { DownlinkLoop(); });
}

HostChannel::~HostChannel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_upCv.notify_all();
    m_downCv.notify_all();
    m_uplink.join();
    m_downlink.join();
}

std::int32_t HostChannel::Start(VxChEntryFn entry, bool nullEntryPoints)
{
    static CHANNEL_ENTRY_POINTS s_entryPoints{sizeof(CHANNEL_ENTRY_POINTS), 1, &InitFn, &OpenFn, &CloseFn, &WriteFn};
    std::int32_t result = 0;
    m_events.RunSync([&] { result = entry(nullEntryPoints ? nullptr : &s_entryPoints); });
    return result;
}

void HostChannel::SetDesktop(Desktop desktop)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_desktop = std::move(desktop);
}

std::uint32_t HostChannel::Init(void** initHandle, CHANNEL_DEF* channels, int32_t count, VxChInitEventFn proc)
{
    if (initHandle == nullptr || channels == nullptr || count != 1 || proc == nullptr)
        return VXCH_RC_BAD_ARGUMENT;
    *initHandle = kInitHandle;
    m_initProc = proc;
    // Reported during the registration: the plug-in must ignore it.
    proc(kInitHandle, CHANNEL_EVENT_INITIALIZED, nullptr, 0);
    return VXCH_RC_OK;
}

std::uint32_t HostChannel::Open(void* initHandle, std::uint32_t* openHandle, VxChOpenEventFn proc)
{
    if (initHandle != kInitHandle || openHandle == nullptr || proc == nullptr)
        return VXCH_RC_BAD_INIT_HANDLE;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_openHandle != 0)
        return VXCH_RC_ALREADY_OPEN;
    m_openHandle = m_nextHandle++;
    *openHandle = m_openHandle;
    m_openProc = proc;
    return VXCH_RC_OK;
}

std::uint32_t HostChannel::Write(std::uint32_t openHandle, void* data, std::uint32_t length, void* userData)
{
    if (m_onWrite)
        m_onWrite();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (openHandle == 0 || openHandle != m_openHandle)
        return VXCH_RC_BAD_OPEN_HANDLE;
    if (data == nullptr || length == 0)
        return VXCH_RC_BAD_ARGUMENT;
    if (length > CHANNEL_MAX_MESSAGE)
        return VXCH_RC_TOO_LONG;
    const PendingWrite w{static_cast<const std::uint8_t*>(data), length, userData, m_seq++};
    if (m_delayMs == 0 && !m_stalled && m_pending.empty() && !m_upBusy) {
        SendUp(lock, w);
        return VXCH_RC_OK;
    }
    m_pending.push_back(w);
    m_upCv.notify_one();
    return VXCH_RC_OK;
}

void HostChannel::Connect()
{
    m_events.Post([this] {
        static char server[] = "vchost-desktop";
        m_initProc(kInitHandle, CHANNEL_EVENT_CONNECTED, server, sizeof(server));
        std::function<void(bool)> tell;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            tell = m_desktop.m_onConnection;
        }
        if (tell && IsConnected())
            tell(true);
    });
}

void HostChannel::Cut()
{
    m_events.Post([this] {
        std::deque<PendingWrite> cancelled;
        std::uint32_t handle = 0;
        std::function<void(bool)> tell;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_openHandle == 0)
                return;
            cancelled.swap(m_pending);
            ++m_generation;
            handle = m_openHandle;
            tell = m_desktop.m_onConnection;
        }
        for (const PendingWrite& w : cancelled)
            m_openProc(handle, CHANNEL_EVENT_WRITE_CANCELLED, w.m_user, w.m_length, w.m_length, 0);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_openHandle = 0;
            m_down.clear();
        }
        m_initProc(kInitHandle, CHANNEL_EVENT_DISCONNECTED, nullptr, 0);
        if (tell)
            tell(false);
    });
}

void HostChannel::Terminate()
{
    m_events.RunSync([this] { m_initProc(kInitHandle, CHANNEL_EVENT_TERMINATED, nullptr, 0); });
}

bool HostChannel::IsConnected()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_openHandle != 0;
}

void HostChannel::SetChunk(std::uint32_t chunk)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chunk = chunk == 0 ? 1 : chunk;
}

void HostChannel::SetLoss(double p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loss = p;
}

void HostChannel::SetCorrupt(double p)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_corrupt = p;
}

void HostChannel::SetDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_delayMs = ms;
}

void HostChannel::Stall(bool on)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stalled = on;
    }
    m_upCv.notify_one();
}

void HostChannel::DropDown(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dropDown = n;
}

void HostChannel::SetTaps(std::function<void()> onDeliver, std::function<void()> onWrite)
{
    m_onDeliver = std::move(onDeliver);
    m_onWrite = std::move(onWrite);
}

std::size_t HostChannel::Pending()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

bool HostChannel::LinkDrops(Bytes& message)
{
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (m_loss > 0 && chance(m_random) < m_loss)
        return true;
    if (m_corrupt > 0 && !message.empty() && chance(m_random) < m_corrupt) {
        std::uniform_int_distribution<std::size_t> at(0, message.size() * 8 - 1);
        const std::size_t bit = at(m_random);
        message[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return false;
}

void HostChannel::SendUp(std::unique_lock<std::mutex>& lock, const PendingWrite& w)
{
    // The bytes are read only now: the plug-in must keep them until the report.
    Bytes message(w.m_data, w.m_data + w.m_length);
    const bool dropped = LinkDrops(message);
    const std::uint32_t handle = m_openHandle;
    auto onMessage = m_desktop.m_onMessage;
    VxChOpenEventFn proc = m_openProc;
    m_upBusy = true;
    lock.unlock();
    // The message first: the report wakes the plug-in, which has nothing to hurry for.
    if (!dropped && onMessage)
        onMessage(message);
    lock.lock();
    m_events.Post([proc, handle, w] {
        // Read again before the report: a plug-in that let them go earlier shows under ASan.
        volatile std::uint8_t sink = 0;
        for (std::uint32_t i = 0; i < w.m_length; ++i)
            sink = sink ^ w.m_data[i];
        proc(handle, CHANNEL_EVENT_WRITE_COMPLETE, w.m_user, w.m_length, w.m_length, 0);
    });
    m_upBusy = false;
    if (!m_pending.empty())
        m_upCv.notify_one();
}

void HostChannel::UplinkLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_upCv.wait(lock, [this] { return m_stop || (!m_pending.empty() && !m_stalled && !m_upBusy); });
        if (m_stop)
            return;
        const std::uint64_t seq = m_pending.front().m_seq;
        const std::uint64_t generation = m_generation;
        if (m_delayMs > 0) {
            const int delay = m_delayMs;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            lock.lock();
        }
        if (m_stop)
            return;
        if (generation != m_generation || m_stalled || m_upBusy || m_pending.empty() || m_pending.front().m_seq != seq)
            continue;
        const PendingWrite w = m_pending.front();
        m_pending.pop_front();
        SendUp(lock, w);
    }
}

void HostChannel::SendDown(Bytes message)
{
    if (m_openHandle == 0 || LinkDrops(message))
        return;
    if (m_dropDown > 0) {
        --m_dropDown;
        return;
    }
    m_events.Post([this, message = std::move(message)] { Deliver(message); });
}

void HostChannel::DownlinkLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_downCv.wait(lock, [this] { return m_stop || !m_down.empty(); });
        if (m_stop)
            return;
        Bytes message = std::move(m_down.front());
        m_down.pop_front();
        const std::uint64_t generation = m_generation;
        m_downBusy = true;
        if (m_delayMs > 0) {
            const int delay = m_delayMs;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            lock.lock();
        }
        m_downBusy = false;
        if (generation == m_generation)
            SendDown(std::move(message));
    }
}

bool HostChannel::DesktopSend(const Bytes& message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_openHandle == 0 || message.empty() || message.size() > CHANNEL_MAX_MESSAGE)
        return false;
    if (m_delayMs == 0 && m_down.empty() && !m_downBusy) {
        SendDown(message);
        return true;
    }
    m_down.push_back(message);
    m_downCv.notify_one();
    return true;
}

void HostChannel::Deliver(const Bytes& message)
{
    std::uint32_t handle = 0;
    std::uint32_t chunk = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handle = m_openHandle;
        chunk = m_chunk;
    }
    if (handle == 0)
        return;
    if (m_onDeliver)
        m_onDeliver();
    const auto total = static_cast<std::uint32_t>(message.size());
    for (std::uint32_t at = 0; at < total; at += chunk) {
        const std::uint32_t n = std::min(chunk, total - at);
        std::uint32_t flags = 0;
        if (at == 0)
            flags |= CHANNEL_FLAG_FIRST;
        if (at + n == total)
            flags |= CHANNEL_FLAG_LAST;
        // A buffer of its own, gone after the call: a plug-in that keeps it shows under ASan.
        Bytes piece(message.begin() + at, message.begin() + at + n);
        m_openProc(handle, CHANNEL_EVENT_DATA_RECEIVED, piece.data(), n, total, flags);
    }
}

void HostChannel::RawChunk(const Bytes& data, std::uint32_t total, std::uint32_t flags, std::uint32_t handleDelta)
{
    m_events.Post([this, data, total, flags, handleDelta] {
        std::uint32_t handle = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            handle = m_openHandle + handleDelta;
        }
        Bytes copy = data;
        m_openProc(handle, CHANNEL_EVENT_DATA_RECEIVED, copy.empty() ? nullptr : copy.data(),
                   static_cast<std::uint32_t>(copy.size()), total, flags);
    });
}

}  // namespace VcTestHost
