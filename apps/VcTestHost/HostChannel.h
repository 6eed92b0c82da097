#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "VMware/Shared/VdiChannelApi.h"

namespace VcTestHost {

using Bytes = std::vector<std::uint8_t>;

// One thread that runs posted work in order: the host's callbacks into the plug-in.
class EventThread {
public:
    EventThread();
    ~EventThread();
    void Post(std::function<void()> fn);
    void RunSync(const std::function<void()>& fn);

private:
    void Loop();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

// The desktop client's side of one virtual channel, in this process: registers the plug-in's
// channel, opens it on connect, carries messages both ways through a link with delay, loss and
// corruption, completes every write later in order (one on the wire at a time) and cancels the
// pending ones on a cut. Open handles are fresh, non-zero and never reused. Without a delay or a
// stall a message crosses the link on the sender's thread (no hand-over of the host's own); the
// link threads carry it otherwise, and whatever is queued before it.
class HostChannel {
public:
    struct Desktop {
        std::function<void(bool connected)> m_onConnection;
        std::function<void(const Bytes& message)> m_onMessage;
    };

    explicit HostChannel(std::uint32_t seed);
    ~HostChannel();

    // Calls the plug-in's entry on the event thread; its result.
    std::int32_t Start(VxChEntryFn entry, bool nullEntryPoints);
    void SetDesktop(Desktop desktop);

    void Connect();
    void Cut();
    void Terminate();
    bool IsConnected();

    void SetChunk(std::uint32_t chunk);
    void SetLoss(double p);
    void SetCorrupt(double p);
    void SetDelay(int ms);
    void Stall(bool on);
    // The next n messages from the desktop are lost.
    void DropDown(int n);

    // A message from the desktop; false while the channel is closed.
    bool DesktopSend(const Bytes& message);
    // One chunk as given, contract or not (bad input).
    void RawChunk(const Bytes& data, std::uint32_t total, std::uint32_t flags, std::uint32_t handleDelta);

    std::size_t Pending();

    // Timing taps, set before Start and called without the host's lock: a message is handed to the
    // plug-in (on the event thread, before its first chunk), the plug-in writes (on its thread).
    void SetTaps(std::function<void()> onDeliver, std::function<void()> onWrite);

    // The entry points' implementation.
    std::uint32_t Init(void** initHandle, CHANNEL_DEF* channels, int32_t count, VxChInitEventFn proc);
    std::uint32_t Open(void* initHandle, std::uint32_t* openHandle, VxChOpenEventFn proc);
    std::uint32_t Write(std::uint32_t openHandle, void* data, std::uint32_t length, void* userData);

private:
    struct PendingWrite {
        const std::uint8_t* m_data;
        std::uint32_t m_length;
        void* m_user;
        std::uint64_t m_seq;
    };

    void UplinkLoop();
    void DownlinkLoop();
    // Under m_mutex: whether the link drops a message, and flips one bit when it corrupts.
    bool LinkDrops(Bytes& message);
    // Under m_mutex, the lock released around the desktop's call: one write onto the wire.
    void SendUp(std::unique_lock<std::mutex>& lock, const PendingWrite& w);
    // Under m_mutex: one message from the desktop past the link, on to the event thread.
    void SendDown(Bytes message);
    void Deliver(const Bytes& message);

    EventThread m_events;
    std::mutex m_mutex;
    std::condition_variable m_upCv;
    std::condition_variable m_downCv;
    Desktop m_desktop;
    std::function<void()> m_onDeliver;
    std::function<void()> m_onWrite;
    VxChInitEventFn m_initProc = nullptr;
    VxChOpenEventFn m_openProc = nullptr;
    std::uint32_t m_openHandle = 0;
    std::uint32_t m_nextHandle = 1;
    std::uint32_t m_chunk = CHANNEL_MAX_MESSAGE;
    double m_loss = 0;
    double m_corrupt = 0;
    int m_delayMs = 0;
    bool m_stalled = false;
    int m_dropDown = 0;
    bool m_stop = false;
    std::uint64_t m_seq = 0;
    std::uint64_t m_generation = 0;
    std::deque<PendingWrite> m_pending;
    bool m_upBusy = false;  // a write is on its way to the desktop outside the lock
    std::deque<Bytes> m_down;
    bool m_downBusy = false;  // the downlink thread holds a message
    std::mt19937 m_random;
    std::thread m_uplink;
    std::thread m_downlink;
};

}  // namespace VcTestHost
