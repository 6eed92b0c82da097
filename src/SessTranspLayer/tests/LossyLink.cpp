#include "LossyLink.h"

#include "SessTranspLayer/StlPacket.h"

namespace StlTest {

namespace {

std::uint32_t Get32(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

LinkEnd::LinkEnd(LossyLink& link, int side)
    : iCore::MsgObject(iCore::MsgObject::OwnedByCreator), m_link(link), m_side(side)
{
    m_link.Attach(side, this);
}

LinkEnd::~LinkEnd() { m_link.Attach(m_side, nullptr); }

bool LinkEnd::IsConnected() { return m_link.IsUp(); }

void LinkEnd::Send(const Utils::ByteArray& block) { m_link.Transmit(m_side, block); }

void LinkEnd::Deliver(const Utils::ByteArray& block)
{
    if (m_user != nullptr && m_link.IsUp())
        m_user->OnDataRecv(block);
}

void LinkEnd::Up()
{
    if (m_user != nullptr)
        m_user->OnConnected();
}

void LinkEnd::Down()
{
    if (m_user != nullptr)
        m_user->OnTranspError(L"link down");
}

void LossyLink::Attach(int side, LinkEnd* end)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_ends[side] = end;
}

void LossyLink::SetFaults(int dir, const Faults& faults)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_faults[dir] = faults;
}

void LossyLink::SetUp(bool up)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_up = up;
    for (LinkEnd* end : m_ends) {
        // Posted under the lock, so the end cannot be destroyed meanwhile.
        if (end != nullptr)
            end->PostLambda([end, up] { up ? end->Up() : end->Down(); });
    }
}

bool LossyLink::IsUp() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_up;
}

void LossyLink::Inject(int toSide, const Utils::ByteArray& bytes)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    LinkEnd* end = m_ends[toSide];
    if (end != nullptr)
        end->PostLambda([end, bytes] { end->Deliver(bytes); });
}

std::vector<Seen> LossyLink::Log() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

void LossyLink::ClearLog()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

int LossyLink::Oversized() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_oversized;
}

void LossyLink::Transmit(int fromSide, const Utils::ByteArray& block)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint8_t* p = block.Data();
    if (block.Size() >= 32 && Get32(p) == SessTranspLayer::StlPacket::kMagic) {
        m_log.push_back({fromSide, (std::uint64_t{Get32(p + 4)} << 32) | Get32(p + 8), Get32(p + 12),
                         static_cast<std::uint16_t>((p[16] << 8) | p[17]), (p[18] << 8) | p[19], Get32(p + 20),
                         std::chrono::steady_clock::now()});
    }
    if (block.Size() > m_maxBlock || block.Size() == 0) {
        ++m_oversized;
        return;
    }
    Faults& f = m_faults[fromSide];
    LinkEnd* to = m_ends[1 - fromSide];
    if (!m_up || to == nullptr || f.m_dropAll)
        return;
    if (f.m_dropNext > 0) {
        --f.m_dropNext;
        return;
    }
    std::uniform_real_distribution<double> chance(0, 1);
    if (chance(m_random) < f.m_loss)
        return;
    Utils::ByteArray out = block;
    if (chance(m_random) < f.m_corruptHeader) {
        const std::uint32_t n = std::min<std::uint32_t>(32, out.Size());
        out.MutableData()[m_random() % n] ^= static_cast<std::uint8_t>(1u << (m_random() % 8));
    }
    if (chance(m_random) < f.m_corruptPayload) {
        const std::uint32_t from = out.Size() > 32 ? 32 : 0;
        out.MutableData()[from + m_random() % (out.Size() - from)] ^= static_cast<std::uint8_t>(1u << (m_random() % 8));
    }
    std::vector<Utils::ByteArray> send;
    if (m_hasHeld[fromSide]) {
        send.push_back(out);
        send.push_back(m_held[fromSide]);
        m_hasHeld[fromSide] = false;
    } else if (chance(m_random) < f.m_reorder) {
        m_held[fromSide] = out;
        m_hasHeld[fromSide] = true;
    } else {
        send.push_back(out);
    }
    if (!send.empty() && chance(m_random) < f.m_duplicate)
        send.push_back(send.back());
    for (const Utils::ByteArray& b : send)
        to->PostLambda([to, b] { to->Deliver(b); });
}

}  // namespace StlTest
