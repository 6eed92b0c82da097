#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "SessTranspLayer/IStlTransport.h"
#include "iCore/MsgObject.h"

namespace StlPeer {

// A session carrier over a stream socket: each block travels as a 4-byte big-endian length and
// the block; one frame is one delivery. The socket's opening is "carrier connected", its close the
// carrier error. A listener accepts one peer at a time; a connector tries again every 200 ms.
// Lives on the session's message thread; a reader thread of its own posts what it reads.
class StreamCarrier final : public SessTranspLayer::IStlTransport, public iCore::MsgObject {
public:
    // address: "tcp:127.0.0.1:<port>" or "unix:<path>".
    StreamCarrier(const std::string& address, bool listen);
    ~StreamCarrier() override;

    bool IsConnected() override { return m_fd.load() >= 0; }
    void SetUser(SessTranspLayer::IStlTransport2Owner& user) override { m_user = &user; }
    void Send(const Utils::ByteArray& block) override;

    // Starts the reader once the user is set.
    void Start();

private:
    void ReaderLoop();
    int Open();
    void ReadFrames(int fd);

    std::string m_address;
    bool m_listen;
    int m_listenFd = -1;
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_stop{false};
    std::mutex m_writeMutex;
    SessTranspLayer::IStlTransport2Owner* m_user = nullptr;
    std::thread m_reader;
};

}  // namespace StlPeer
