#include <chrono>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include <QSharedMemory>
#include <QString>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include "ESS/Assert.h"
#include "QtSharedMemTransp/ITransp.h"
#include "QtSharedMemTransp/internal/Ring.h"
#include "iCore/MsgObject.h"
#include "iCore/MsgThread.h"
#include "Utils/TimerTicks.h"
#include "iCore/MsgTimerEx.h"

namespace QtSharedMemTransp {

namespace {

using detail::LoadWord;
using detail::Ring;
using detail::StoreWord;

// Word offsets of the segment header; the rings follow at byte 24.
enum HeaderWord : std::uint32_t { kMagicWord = 0, kS2cSize = 1, kC2sSize = 2, kServerTick = 3, kClientTick = 4, kStatus = 5 };
enum Status : std::uint32_t { kNoClient = 0, kClientAttached = 1, kDisconnectedStatus = 2 };
constexpr std::uint32_t kHeaderBytes = 24;
// Header, and the two index words of each ring.
constexpr std::uint32_t kFixedBytes = kHeaderBytes + 16;

class Transp final : public iCore::MsgObject, public ITransp {
public:
    explicit Transp(const ServerProfile& profile)
        : MsgObject(OwnedByCreator), m_profile(profile), m_isServer(true), m_timer(getMsgThread())
    {
        if (m_profile.m_name.empty())
            ESS_HALT("!name.isEmpty()");
        const std::uint32_t s = static_cast<std::uint32_t>(m_profile.m_serverToClientSize);
        const std::uint32_t c = static_cast<std::uint32_t>(m_profile.m_clientToServerSize);
        const std::uint32_t size = kFixedBytes + s + c;
        m_mem.setKey(QString::fromStdWString(m_profile.m_name));
        // A segment left by a process that crashed outlives it here: attaching and detaching the
        // last handle removes it. A live segment keeps its other handles and makes create fail.
        if (m_mem.attach())
            m_mem.detach();
        if (!m_mem.create(static_cast<int>(size), QSharedMemory::ReadWrite)) {
            FailToMap("create");
            return;
        }
        m_pHeader = static_cast<std::uint8_t*>(m_mem.data());
        ESS_ASSERT(m_pHeader);
        if (static_cast<std::uint32_t>(m_mem.size()) < size)
            ESS_HALT("m_mem.size() >= size");
        std::memset(m_pHeader, 0, size);
        StoreWord(Word(kMagicWord), kMagic);
        StoreWord(Word(kS2cSize), s);
        StoreWord(Word(kC2sSize), c);
        SetUpRings(s, c);
        StartTimer();
    }

    explicit Transp(const ClientProfile& profile)
        : MsgObject(OwnedByCreator), m_isServer(false), m_timer(getMsgThread())
    {
        static_cast<ClientProfile&>(m_profile) = profile;
        if (m_profile.m_name.empty())
            ESS_HALT("!name.isEmpty()");
        m_mem.setKey(QString::fromStdWString(m_profile.m_name));
        if (!m_mem.attach(QSharedMemory::ReadWrite)) {
            FailToMap("attach to");
            return;
        }
        m_pHeader = static_cast<std::uint8_t*>(m_mem.data());
        ESS_ASSERT(m_pHeader);
        const std::uint64_t mapped = static_cast<std::uint64_t>(m_mem.size());
        if (mapped < kHeaderBytes || LoadWord(Word(kMagicWord)) != kMagic) {
            m_refused = true;
            SetDisconnected(L"wrong magic", /*error=*/true);
            return;
        }
        const std::uint32_t s = LoadWord(Word(kS2cSize));
        const std::uint32_t c = LoadWord(Word(kC2sSize));
        // The capacities come from the other process: they must fit the mapping.
        if (s < 2 || c < 2 || kFixedBytes + std::uint64_t{s} + c > mapped) {
            m_refused = true;
            SetDisconnected(L"wrong size", /*error=*/true);
            return;
        }
        SetUpRings(s, c);
        StoreWord(Word(kStatus), kClientAttached);
        SetConnected();
        StartTimer();
    }

    ~Transp() override
    {
        SetDisconnected(L"dtor", /*error=*/false, /*raise=*/false);
        m_timer.Stop();
        if (m_mem.isAttached())
            m_mem.detach();
    }

    State GetState() const override
    {
        CheckContext();
        return State{m_state, m_reason};
    }

    void Send(const Utils::ByteArray& data) override
    {
        CheckContext();
        if (m_state != Connected) {
            SetDisconnected(fmt::format(L"Sending data in a wrong state '{}'", WideName(m_state)), /*error=*/true);
            return;
        }
        double queued = 0;
        for (const Entry& e : m_queue)
            queued += e.m_data.Size() - e.m_written;
        if (queued + data.Size() > m_profile.m_sendQueueFactor * m_write.Capacity()) {
            SetDisconnected(L"send queue limit", /*error=*/true);
            return;
        }
        m_sendBuffEmptyPending = true;
        m_queue.push_back(Entry{data, 0});
        const std::optional<Ring::Indices> out = m_write.Load();
        if (!out) {
            SetDisconnected(L"wrong ring index", /*error=*/true);
            return;
        }
        Flush(*out);
    }

private:
    struct Entry {
        Utils::ByteArray m_data;
        std::uint32_t m_written;
    };
    struct TickInfo {
        std::chrono::steady_clock::time_point m_changed;
        std::uint32_t m_tick;
    };

    static std::wstring WideName(StateValue s)
    {
        const std::string name = StateName(s);
        return std::wstring(name.begin(), name.end());
    }

    std::uint32_t* Word(std::uint32_t index) const { return reinterpret_cast<std::uint32_t*>(m_pHeader) + index; }

    void FailToMap(const char* action)
    {
        SetDisconnected(fmt::format(L"unable to {} memory, name '{}': {}", std::wstring(action, action + std::strlen(action)),
                                    m_mem.key().toStdWString(), m_mem.errorString().toStdWString()),
                        /*error=*/true);
    }

    void SetUpRings(std::uint32_t s, std::uint32_t c)
    {
        auto* s2c = reinterpret_cast<std::uint32_t*>(m_pHeader + kHeaderBytes);
        auto* c2s = reinterpret_cast<std::uint32_t*>(m_pHeader + kHeaderBytes + 8 + s);
        const Ring serverToClient(s2c, s);
        const Ring clientToServer(c2s, c);
        m_write = m_isServer ? serverToClient : clientToServer;
        m_read = m_isServer ? clientToServer : serverToClient;
    }

    void StartTimer()
    {
        m_timer.Start([this] { OnTimer(); }, m_profile.m_tickPeriodMs, /*periodic=*/true);
    }

    std::uint32_t* OwnTick() const { return Word(m_isServer ? kServerTick : kClientTick); }
    std::uint32_t* PeerTick() const { return Word(m_isServer ? kClientTick : kServerTick); }

    void SetConnected()
    {
        m_tickInfo = TickInfo{std::chrono::steady_clock::now(), LoadWord(PeerTick())};
        const bool changed = m_state != Connected;
        m_state = Connected;
        m_reason.clear();
        if (changed)
            Raise(Event{Event::StateChanged{}});
    }

    void SetDisconnected(const std::wstring& reason, bool error, bool raise = true)
    {
        m_timer.Stop();
        // A segment refused as foreign is not ours to mark.
        if (m_pHeader && !m_refused)
            StoreWord(Word(kStatus), kDisconnectedStatus);
        const StateValue state = error ? Error : Disconnected;
        if (state == m_state)
            return;
        m_state = state;
        m_reason = reason;
        if (raise)
            Raise(Event{Event::StateChanged{}});
    }

    void OnTimer()
    {
        CheckContext();
        const std::uint32_t status = LoadWord(Word(kStatus));
        if (m_state == Initial) {
            if (status == kClientAttached)
                SetConnected();
            return;
        }
        if (m_state != Connected)
            return;
        if (status != kClientAttached) {
            SetDisconnected(L"Disc by header value", /*error=*/false);
            return;
        }
        // One look at the other process's words per tick; nothing below reads them again.
        const std::optional<Ring::Indices> in = m_read.Load();
        const std::optional<Ring::Indices> out = m_write.Load();
        if (!in || !out) {
            SetDisconnected(L"wrong ring index", /*error=*/true);
            return;
        }
        ProcessTicks();
        Flush(*out);
        Utils::ByteArray data = m_read.Read(*in);
        if (data.Size() != 0)
            Raise(Event{Event::Data{data}});
    }

    void ProcessTicks()
    {
        if (!m_tickInfo)
            ESS_HALT("m_tickInfo");
        StoreWord(OwnTick(), Utils::TimerTicks().GetTicks());
        const std::uint32_t peer = LoadWord(PeerTick());
        const auto now = std::chrono::steady_clock::now();
        if (peer != m_tickInfo->m_tick) {
            m_tickInfo = TickInfo{now, peer};
            return;
        }
        const std::int64_t silentMs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_tickInfo->m_changed).count() / 1000000;
        if (silentMs > m_profile.m_discTimeoutMs)
            SetDisconnected(L"Disc timeout", /*error=*/false);
    }

    // Fills the write ring from the queue, from the indices at; only this side moves the write index.
    void Flush(Ring::Indices at)
    {
        for (;;) {
            const std::uint32_t free = m_write.BytesForWrite(at);
            if (free == 0)
                return;
            if (m_queue.empty()) {
                if (m_sendBuffEmptyPending) {
                    m_sendBuffEmptyPending = false;
                    Raise(Event{Event::SendBuffEmpty{}});
                }
                return;
            }
            Entry& front = m_queue.front();
            const std::uint32_t left = front.m_data.Size() - front.m_written;
            const std::uint32_t now = left > free ? free : left;
            at = m_write.Write(at, front.m_data.Data() + front.m_written, now);
            front.m_written += now;
            if (front.m_written == front.m_data.Size())
                m_queue.pop_front();
        }
    }

    // Later, on this thread, in the order raised.
    void Raise(const Event& event)
    {
        PostLambda([this, handler = m_profile.m_eventHandler, event] {
            CheckContext();
            handler(event);
        });
    }

    QSharedMemory m_mem;
    StateValue m_state = Initial;
    std::wstring m_reason;
    ServerProfile m_profile;
    const bool m_isServer;
    std::uint8_t* m_pHeader = nullptr;
    bool m_refused = false;
    Ring m_write;
    Ring m_read;
    std::deque<Entry> m_queue;
    bool m_sendBuffEmptyPending = false;
    std::optional<TickInfo> m_tickInfo;
    iCore::MsgTimerEx m_timer;
};

}  // namespace

const char* ITransp::StateName(StateValue state)
{
    switch (state) {
    case Initial:
        return "Initial";
    case Connected:
        return "Connected";
    case Disconnected:
        return "Disconnected";
    case Error:
        return "Error";
    }
    return "?";
}

std::unique_ptr<ITransp> CreateServer(const ServerProfile& profile)
{
    return std::make_unique<Transp>(profile);
}

std::unique_ptr<ITransp> CreateClient(const ClientProfile& profile)
{
    return std::make_unique<Transp>(profile);
}

}  // namespace QtSharedMemTransp
