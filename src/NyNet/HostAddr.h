#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace NyNet {

// The address value of the sockets: a host (IPv4 or IPv6 literal, or a DNS name), an optional
// service text (the "svc" of "svc://host", used by name resolution in place of the port) and a
// port. The empty address has no texts and port -1; every other address keeps its port in
// 0..65535 unless it has a service. A plain value: copied into every call that crosses threads.
class HostAddr {
public:
    enum SpecHost {
        shLocalhost = 0,    // "127.0.0.1"
        shLocalhostV6 = 1,  // "::1"
        shBroadcast = 2,    // "255.255.255.255"
        shAny = 3,          // "0.0.0.0"
        shAnyV6 = 4,        // "::"
    };

    // Host and service texts. The text form is "host" or "service://host"; empty pieces between
    // "://" separators are dropped; no piece or more than two throws ESS::Exception
    // "<text> is an incorrect address". The host is not validated.
    class Addr {
    public:
        Addr() = default;
        explicit Addr(const std::string& text);
        // The address's standard text (IPv6 with "%scope" when the scope id is not 0).
        explicit Addr(const boost::asio::ip::address& addr);

        const std::string& Host() const { return m_host; }
        const std::string& Service() const { return m_service; }

    private:
        std::string m_host;
        std::string m_service;
    };

    // The empty address.
    HostAddr() = default;
    HostAddr(const std::string& text, std::int32_t port);
    HostAddr(const boost::asio::ip::address& addr, std::int32_t port);
    HostAddr(SpecHost host, std::int32_t port);

    // "Wrong enum" (a failed assertion) for a value outside SpecHost.
    static std::string SpecHost2Str(SpecHost host);

    bool IsEmpty() const;
    bool IsConsistent() const;

    const std::string& Host() const { return m_addr.Host(); }
    const std::string& Service() const { return m_addr.Service(); }
    std::int32_t Port() const { return m_port; }

    // What name resolution is asked for: the service text, or else the port in decimal.
    std::string ResolveService() const;

private:
    Addr m_addr;
    std::int32_t m_port = -1;
};

}  // namespace NyNet
