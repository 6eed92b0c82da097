#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "NyLogV2/Log.h"
#include "Utils/ByteArray.h"
#include "Utils/ThreadContextChecker.h"
#include "VMware/Client/Driver.h"

namespace VMware::Client::detail {

class LowLevelTransport;

// The plug-in's driver on the host's channel API. The host calls the two event procedures on
// threads of its own; they copy, check and post only. What host threads and the transport's
// thread share (the open handle, the current transport, the pending writes) is held under one
// lock, never while the host is called.
class DriverCore {
public:
    // Throws ESS::Exception when the host refuses the registration.
    explicit DriverCore(const CHANNEL_ENTRY_POINTS* pEntryPoints);
    ~DriverCore();

    void ConnectionEventProcImpl(void* connectionHandle, std::uint32_t event, void* pData, std::uint32_t dataLength);
    void ChannelEventProcImpl(std::uint32_t channelHandle, std::uint32_t event, void* pData, std::uint32_t dataLength,
                              std::uint32_t totalLength, std::uint32_t flags);

    void AddClientObject(std::unique_ptr<Utils::IVirtualDestroy> object);

    std::unique_ptr<VdiCommon::ILowLevelTransport> CreateTransport(iCore::MsgThread& thread, NyLogV2::Log& log,
                                                                   VdiCommon::ILowLevelTransportEvents& events);

    // The transport's side, on its thread.
    void WritePacket(LowLevelTransport& owner, const Utils::ByteArray& packet,
                     const VdiCommon::ILowLevelTransport::SendCallback& callback);
    void StartTransport(LowLevelTransport& transport);
    void TransportDestroyed(LowLevelTransport& transport);

    // Contract breaks of the host, counted by kind (each kind is logged once).
    enum class Fault { NoData, ZeroLength, ZeroTotal, TotalTooLong, NoFirstChunk, Overrun, TotalChanged, StaleHandle, Count };
    std::uint32_t FaultCount(Fault kind) const { return m_faults[static_cast<int>(kind)].load(); }

private:
    struct SendItem {
        Utils::ByteArray m_packet;
        VdiCommon::ILowLevelTransport::SendCallback m_callback;  // empty once its transport is gone
        const LowLevelTransport* m_owner;
    };

    class ClientObjects {
    public:
        void Add(std::unique_ptr<Utils::IVirtualDestroy> object);
        void Clear();

    private:
        std::vector<std::unique_ptr<Utils::IVirtualDestroy>> m_arr;
        std::unique_ptr<Utils::ThreadContextChecker> m_owner;
        bool m_cleared = false;
    };

    void OnDataReceived(const void* pData, std::uint32_t dataLength, std::uint32_t totalLength, std::uint32_t flags);
    void OnWriteResult(std::uint32_t event, void* pUserData);
    void NotifyConnectionState();
    bool TakeItem(const void* pUserData, SendItem& item);
    void ReportFault(Fault kind, const char* text);
    // Under m_mutex: posts the result to the transport the item belongs to, if it still exists.
    void PostResult(const SendItem& item, const VdiCommon::SendDataRes& res);

    CHANNEL_ENTRY_POINTS m_entryPoints{};
    void* m_connectionHandle = nullptr;
    NyLogV2::Log m_log;
    ClientObjects m_clientObjects;

    mutable std::mutex m_mutex;
    std::uint32_t m_channelHandle = 0;
    LowLevelTransport* m_current = nullptr;
    std::list<SendItem> m_sendDataList;
    bool m_listWarned = false;

    // Touched by the host's data events only; locked because a host may deliver them on several threads.
    std::mutex m_rxMutex;
    Utils::ByteArray m_rx;
    std::uint32_t m_rxTotal = 0;
    bool m_rxActive = false;

    std::atomic<std::uint32_t> m_faults[static_cast<int>(Fault::Count)] = {};
};

}  // namespace VMware::Client::detail

namespace VMware::Client::detail {
// The published driver, or null.
DriverCore* CurrentDriver();
}  // namespace VMware::Client::detail
