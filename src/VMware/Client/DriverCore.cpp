#include "VMware/Client/DriverCore.h"

#include <algorithm>

#include "ESS/Assert.h"
#include "ESS/Exception.h"
#include "ESS/Throw.h"
#include "NyLogV2/LogRoot.h"
#include "VMware/Shared/Constants.h"
#include "iCore/MsgObject.h"

namespace VMware::Client::detail {

namespace {

using Shared::Constants::c_channelName;
using Shared::Constants::c_defaultBufferLength;
using Shared::Constants::c_llLimitSimultaneousSendItems;
using VdiCommon::SendDataRes;

constexpr std::size_t kListWarnSize = 32;

// The published driver; its owner is g_core.
std::atomic<DriverCore*> g_published{nullptr};
std::unique_ptr<DriverCore> g_core;

void ConnectionEventProc(void* connectionHandle, std::uint32_t event, void* pData, std::uint32_t dataLength)
{
    if (DriverCore* core = g_published.load())
        core->ConnectionEventProcImpl(connectionHandle, event, pData, dataLength);
}

void ChannelEventProc(std::uint32_t channelHandle, std::uint32_t event, void* pData, std::uint32_t dataLength,
                      std::uint32_t totalLength, std::uint32_t flags)
{
    if (DriverCore* core = g_published.load())
        core->ChannelEventProcImpl(channelHandle, event, pData, dataLength, totalLength, flags);
}

}  // namespace

// The carrier that the driver hands out; a message object of its creator's thread.
class LowLevelTransport final : public VdiCommon::ILowLevelTransport, public iCore::MsgObject {
public:
    LowLevelTransport(DriverCore& core, iCore::MsgThread& thread, NyLogV2::Log& parent,
                      VdiCommon::ILowLevelTransportEvents& events)
        : iCore::MsgObject(thread, iCore::MsgObject::OwnedByCreator),
          m_core(core),
          m_log(parent, "LowLevelTransport"),
          m_events(events)
    {
    }

    ~LowLevelTransport() override { m_core.TransportDestroyed(*this); }

    void SendPacket(const Utils::ByteArray& data, const SendCallback& callback) override
    {
        ESS_ASSERT(!data.IsNull() && data.Size() != 0);
        ESS_ASSERT(callback != 0);
        ESS_ASSERT(data.Size() <= c_defaultBufferLength);
        getMsgThread().AssertContext();
        m_core.WritePacket(*this, data, callback);
    }

    void Start() override { m_core.StartTransport(*this); }

    // Called under the driver's lock, from any thread.
    void PostConnection(bool open)
    {
        PostLambda([this, open] { m_events.OnConnectionChanged(open, open ? c_defaultBufferLength : 0); });
    }
    void PostData(const Utils::ByteArray& packet)
    {
        PostLambda([this, packet] { m_events.OnDataRecv(packet); });
    }
    void PostResult(const SendCallback& callback, const SendDataRes& res)
    {
        PostLambda([callback, res] { callback(res); });
    }

    NyLogV2::Log& Log() { return m_log; }

private:
    DriverCore& m_core;
    NyLogV2::Log m_log;
    VdiCommon::ILowLevelTransportEvents& m_events;
};

DriverCore::DriverCore(const CHANNEL_ENTRY_POINTS* pEntryPoints) : m_log(NyLogV2::LogRoot::RootLog(), "DriverCore")
{
    ESS_ASSERT(pEntryPoints);
    m_entryPoints = *pEntryPoints;
    CHANNEL_DEF def{};
    Shared::ArrCopy(c_channelName, def.name);
    def.options = 0;
    const std::uint32_t rc = m_entryPoints.VirtualChannelInit(&m_connectionHandle, &def, 1, CHANNEL_VERSION_1,
                                                              &ConnectionEventProc);
    if (rc != 0)
        ESS_THROW_MSG(fmt::format("CreateDriver VirtualChannelInit '{}' failed: {}", c_channelName, rc));
    m_log.Add(NyLogV2::TagInfo, "CreateDriver VirtualChannelInit '{}' OK", c_channelName);
}

DriverCore::~DriverCore()
{
    // Completions are not called; the host is gone or going.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sendDataList.clear();
}

void DriverCore::ReportFault(Fault kind, const char* text)
{
    if (m_faults[static_cast<int>(kind)].fetch_add(1) == 0)
        m_log.Add(NyLogV2::TagError, "Host broke the channel contract ({}); the message is dropped", text);
}

void DriverCore::ConnectionEventProcImpl(void* connectionHandle, std::uint32_t event, void* pData,
                                         std::uint32_t dataLength)
{
    if (connectionHandle != m_connectionHandle) {
        ReportFault(Fault::StaleHandle, "connectionHandle == m_connectionHandle");
        return;
    }
    switch (event) {
    case CHANNEL_EVENT_INITIALIZED:
        m_log.Add(NyLogV2::TagInfo, "ConnectionEventProc Remote side initialized");
        break;
    case CHANNEL_EVENT_CONNECTED: {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_channelHandle != 0) {
                ReportFault(Fault::StaleHandle, "m_channelHandle == 0");
                return;
            }
        }
        char name[CHANNEL_NAME_SIZE];
        Shared::ArrCopy(c_channelName, name);
        std::uint32_t handle = 0;
        const std::uint32_t rc =
            m_entryPoints.VirtualChannelOpen(connectionHandle, &handle, name, &ChannelEventProc);
        if (rc != 0) {
            m_log.Add(NyLogV2::TagError, "ConnectionEventProc VirtualChannelOpen '{}' failed: {}", c_channelName, rc);
            return;
        }
        const std::string server =
            pData != nullptr ? std::string(static_cast<const char*>(pData), strnlen(static_cast<const char*>(pData), dataLength))
                             : std::string();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_channelHandle = handle;
        }
        m_log.Add(NyLogV2::TagInfo, "ConnectionEventProc VirtualChannelOpen '{}' OK, server: {}", c_channelName, server);
        NotifyConnectionState();
        break;
    }
    case CHANNEL_EVENT_DISCONNECTED:
        m_log.Add(NyLogV2::TagInfo, "ConnectionEventProc Disconnected");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_channelHandle = 0;
        }
        NotifyConnectionState();
        break;
    case CHANNEL_EVENT_TERMINATED: {
        m_log.Add(NyLogV2::TagInfo, "ConnectionEventProc The client has been terminated");
        bool pending = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            pending = !m_sendDataList.empty();
        }
        if (pending)
            m_log.Add(NyLogV2::TagWarning, "Send data list isn't empty");
        m_clientObjects.Clear();
        break;
    }
    default:
        m_log.Add(NyLogV2::TagInfo, "ConnectionEventProc eventType: {}", event);
        break;
    }
}

void DriverCore::NotifyConnectionState()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_current == nullptr) {
        m_log.Add(NyLogV2::TagInfo, "Connection happened before listener connected");
        return;
    }
    m_current->PostConnection(m_channelHandle != 0);
}

void DriverCore::ChannelEventProcImpl(std::uint32_t channelHandle, std::uint32_t event, void* pData,
                                      std::uint32_t dataLength, std::uint32_t totalLength, std::uint32_t flags)
{
    bool stale = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stale = channelHandle != m_channelHandle;
    }
    if (stale)
        ReportFault(Fault::StaleHandle, "channelHandle == m_channelHandle");
    switch (event) {
    case CHANNEL_EVENT_DATA_RECEIVED:
        if (!stale)
            OnDataReceived(pData, dataLength, totalLength, flags);
        break;
    case CHANNEL_EVENT_WRITE_COMPLETE:
    case CHANNEL_EVENT_WRITE_CANCELLED:
        // A report with an old handle still retires its write: the host is done with the bytes.
        OnWriteResult(event, pData);
        break;
    default:
        break;
    }
}

void DriverCore::OnDataReceived(const void* pData, std::uint32_t dataLength, std::uint32_t totalLength,
                                std::uint32_t flags)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current == nullptr) {
            m_log.Add(NyLogV2::TagWarning, "Data received but there wasn't initializing, ignore the data");
            return;
        }
    }
    std::lock_guard<std::mutex> rxLock(m_rxMutex);
    const auto dropMessage = [this](Fault kind, const char* text) {
        m_rxActive = false;
        ReportFault(kind, text);
    };
    if (pData == nullptr)
        return dropMessage(Fault::NoData, "pData");
    if (dataLength == 0)
        return dropMessage(Fault::ZeroLength, "dataLength");
    if (totalLength == 0)
        return dropMessage(Fault::ZeroTotal, "totalLength");
    if (totalLength > c_defaultBufferLength)
        return dropMessage(Fault::TotalTooLong, "totalLength <= Shared::Constants::c_defaultBufferLength");
    if ((flags & CHANNEL_FLAG_FIRST) != 0) {
        if (dataLength > totalLength)
            return dropMessage(Fault::Overrun, "chunk beyond the announced total");
        // A message still being assembled is dropped.
        m_rx = Utils::ByteArray(static_cast<const std::uint8_t*>(pData), dataLength, totalLength);
        m_rxTotal = totalLength;
        m_rxActive = true;
    } else {
        if (!m_rxActive)
            return ReportFault(Fault::NoFirstChunk, "a chunk without a first chunk");
        if (totalLength != m_rxTotal)
            return dropMessage(Fault::TotalChanged, "the announced total changed within a message");
        if (m_rx.Size() + dataLength > m_rxTotal)
            return dropMessage(Fault::Overrun, "chunk beyond the announced total");
        m_rx.Append(pData, dataLength, false);
    }
    if ((flags & CHANNEL_FLAG_LAST) == 0)
        return;
    m_rxActive = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_current != nullptr)
        m_current->PostData(m_rx);
}

bool DriverCore::TakeItem(const void* pUserData, SendItem& item)
{
    const auto it = std::find_if(m_sendDataList.begin(), m_sendDataList.end(),
                                 [pUserData](const SendItem& i) { return i.m_packet.Data() == pUserData; });
    if (it == m_sendDataList.end())
        return false;
    item = std::move(*it);
    m_sendDataList.erase(it);
    return true;
}

void DriverCore::PostResult(const SendItem& item, const SendDataRes& res)
{
    if (item.m_callback && item.m_owner == m_current && m_current != nullptr)
        m_current->PostResult(item.m_callback, res);
}

void DriverCore::OnWriteResult(std::uint32_t event, void* pUserData)
{
    if (pUserData == nullptr) {
        m_log.Add(NyLogV2::TagWarning, "OnWriteCompleted pUserData is empty");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    SendItem item;
    if (!TakeItem(pUserData, item)) {
        if (m_current != nullptr)
            m_current->Log().Add(NyLogV2::TagWarning, "OnPacketWriteResult cannot find SendData");
        else
            m_log.Add(NyLogV2::TagWarning, "Data sending result without initializing");
        return;
    }
    PostResult(item, event == CHANNEL_EVENT_WRITE_COMPLETE ? SendDataRes::Ok : SendDataRes::RemoteNotReady);
}

void DriverCore::WritePacket(LowLevelTransport& owner, const Utils::ByteArray& packet,
                             const VdiCommon::ILowLevelTransport::SendCallback& callback)
{
    std::uint32_t handle = 0;
    const void* bytes = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current != &owner)
            return;
        if (m_sendDataList.size() >= c_llLimitSimultaneousSendItems) {
            m_log.Add(NyLogV2::TagError, "SendPacket cannot send packet, ll queue is full");
            owner.PostResult(callback, SendDataRes::Failed);
            return;
        }
        m_sendDataList.push_back(SendItem{packet, callback, &owner});
        if (m_sendDataList.size() > kListWarnSize && !m_listWarned) {
            m_listWarned = true;
            m_log.Add(NyLogV2::TagWarning, "List to send size > {}", kListWarnSize);
        }
        handle = m_channelHandle;
        bytes = m_sendDataList.back().m_packet.Data();
    }
    // The host may report the write before this call returns; the entry is already listed.
    const std::uint32_t rc = m_entryPoints.VirtualChannelWrite(handle, const_cast<void*>(bytes), packet.Size(),
                                                               const_cast<void*>(bytes));
    if (rc == 0)
        return;
    m_log.Add(NyLogV2::TagError, "VirtualChannelWrite to channel '{}', handle: {} failed: {}", c_channelName, handle, rc);
    std::lock_guard<std::mutex> lock(m_mutex);
    SendItem item;
    if (TakeItem(bytes, item))
        PostResult(item, SendDataRes::Failed);
}

void DriverCore::StartTransport(LowLevelTransport& transport)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_channelHandle != 0 && m_current == &transport)
        transport.PostConnection(true);
}

void DriverCore::TransportDestroyed(LowLevelTransport& transport)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_current == &transport)
        m_current = nullptr;
    // The host still holds the bytes of pending writes; their reports retire them without a call.
    for (SendItem& item : m_sendDataList) {
        if (item.m_owner == &transport) {
            item.m_callback = nullptr;
            item.m_owner = nullptr;
        }
    }
    if (!m_sendDataList.empty())
        m_log.Add(NyLogV2::TagWarning, "Send data list isn't empty");
}

std::unique_ptr<VdiCommon::ILowLevelTransport> DriverCore::CreateTransport(iCore::MsgThread& thread,
                                                                           NyLogV2::Log& log,
                                                                           VdiCommon::ILowLevelTransportEvents& events)
{
    thread.AssertContext();
    auto transport = std::make_unique<LowLevelTransport>(*this, thread, log, events);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current = transport.get();
    return transport;
}

void DriverCore::AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object)
{
    m_clientObjects.Add(std::move(object));
}

void DriverCore::ClientObjects::Add(std::unique_ptr<Utils::IVirtualDestroy> object)
{
    ESS_ASSERT(!m_cleared);
    if (!m_owner)
        m_owner = std::make_unique<Utils::ThreadContextChecker>();
    m_owner->Assert();
    m_arr.push_back(std::move(object));
}

void DriverCore::ClientObjects::Clear()
{
    ESS_ASSERT(!m_cleared);
    if (!m_owner)
        ESS_ASSERT(m_arr.empty());
    else
        m_owner->Assert();
    m_cleared = true;
    m_owner.reset();
    for (auto& object : m_arr)
        object.reset();
    m_arr.clear();
}

DriverCore* CurrentDriver() { return g_published.load(); }

}  // namespace VMware::Client::detail

namespace VMware::Client {

bool InitDriverInstance(const CHANNEL_ENTRY_POINTS* pEntryPoints)
{
    using detail::g_core;
    using detail::g_published;
    if (pEntryPoints == nullptr || pEntryPoints->VirtualChannelClose == nullptr ||
        pEntryPoints->VirtualChannelInit == nullptr || pEntryPoints->VirtualChannelOpen == nullptr ||
        pEntryPoints->VirtualChannelWrite == nullptr) {
        NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagError, "InitDriverInstance pEntryPoints is invalid");
        return false;
    }
    std::unique_ptr<detail::DriverCore> core;
    try {
        core = std::make_unique<detail::DriverCore>(pEntryPoints);
    } catch (const ESS::Exception& e) {
        NyLogV2::LogRoot::RootLog().Add(NyLogV2::TagError, L"InitDriverInstance cannot create Core: {}", e.Message());
        return false;
    }
    g_published.store(core.get());
    std::swap(core, g_core);
    return true;
}

void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object)
{
    ESS_ASSERT(detail::g_core);
    detail::g_core->AddClientObject(std::move(object));
}

std::unique_ptr<VdiCommon::ILowLevelTransport> CreateLowLevelTransport(iCore::MsgThread& thread, NyLogV2::Log& log,
                                                                       VdiCommon::ILowLevelTransportEvents& events)
{
    ESS_ASSERT(detail::g_core);
    return detail::g_core->CreateTransport(thread, log, events);
}

void DestroyDriverInstanceForTest()
{
    detail::g_published.store(nullptr);
    detail::g_core.reset();
}

}  // namespace VMware::Client
