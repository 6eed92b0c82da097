#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "SessTranspLayer/IStlTransport.h"
#include "iCore/MsgObject.h"

namespace StlTest {

// What the link does to the blocks of one direction. Probabilities are 0..1.
struct Faults {
    double m_loss = 0;
    double m_corruptHeader = 0;   // flips a bit in the first 32 bytes
    double m_corruptPayload = 0;  // flips a bit past the first 32 bytes (or anywhere in a short block)
    double m_reorder = 0;         // holds a block back until after the next one
    double m_duplicate = 0;       // delivers a block twice
    bool m_dropAll = false;
    int m_dropNext = 0;  // drops this many blocks, then goes on
};

// One session packet header seen on the link (blocks that begin with one), before any fault.
struct Seen {
    int m_dir;  // 0 client to server, 1 server to client
    std::uint64_t m_srcId;
    std::uint32_t m_sessionId;
    std::uint16_t m_num;
    int m_cmd;
    std::uint32_t m_size;
    std::chrono::steady_clock::time_point m_at;  // when it was sent
};

class LossyLink;

// One end of the link: the carrier of one session connection, a message object of that
// connection's thread.
class LinkEnd final : public SessTranspLayer::IStlTransport, public iCore::MsgObject {
public:
    LinkEnd(LossyLink& link, int side);
    ~LinkEnd() override;

    bool IsConnected() override;
    void SetUser(SessTranspLayer::IStlTransport2Owner& user) override { m_user = &user; }
    void Send(const Utils::ByteArray& block) override;

    // On this end's thread.
    void Deliver(const Utils::ByteArray& block);
    void Up();
    void Down();

private:
    LossyLink& m_link;
    int m_side;
    SessTranspLayer::IStlTransport2Owner* m_user = nullptr;
};

// A real lossy, size-limited channel between two message threads: blocks above the size limit
// are counted and refused; each direction has its own faults drawn from one seeded generator.
class LossyLink {
public:
    LossyLink(std::uint32_t maxBlock, std::uint32_t seed) : m_maxBlock(maxBlock), m_random(seed) {}

    void Attach(int side, LinkEnd* end);
    void SetFaults(int dir, const Faults& faults);
    // Carrier up or down at both ends (posted to their threads).
    void SetUp(bool up);
    bool IsUp() const;
    // Puts bytes on the wire towards side, as if the other end had sent them (no faults).
    void Inject(int toSide, const Utils::ByteArray& bytes);

    std::vector<Seen> Log() const;
    void ClearLog();
    int Oversized() const;

    void Transmit(int fromSide, const Utils::ByteArray& block);

private:
    mutable std::mutex m_mutex;
    const std::uint32_t m_maxBlock;
    std::mt19937 m_random;
    Faults m_faults[2];
    Utils::ByteArray m_held[2];
    bool m_hasHeld[2] = {false, false};
    LinkEnd* m_ends[2] = {nullptr, nullptr};
    bool m_up = true;
    std::vector<Seen> m_log;
    int m_oversized = 0;
};

}  // namespace StlTest
