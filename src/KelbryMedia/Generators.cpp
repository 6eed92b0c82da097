#include "KelbryMedia/Generators.h"

#include "ESS/Assert.h"

namespace KelbryMedia {

namespace {

constexpr std::int32_t kSamplesPerMs = 8;

}  // namespace

void Period::Next()
{
    ESS_ASSERT(!End());
    if (m_infinite)
        return;
    ESS_ASSERT(m_remain > 0);
    --m_remain;
}

GenSilence::GenSilence(std::int32_t lengthMs)
    : m_period(lengthMs < 0 ? Period::Endless() : Period::Samples(lengthMs * kSamplesPerMs)), m_lengthMs(lengthMs)
{
}

std::int32_t GenSilence::Next()
{
    ESS_ASSERT(!End());
    m_period.Next();
    return 0;
}

void GenSilence::Reset()
{
    m_period = m_lengthMs < 0 ? Period::Endless() : Period::Samples(m_lengthMs * kSamplesPerMs);
}

void ProgGenerator::Add(std::unique_ptr<IGenerator> p)
{
    ESS_ASSERT(!m_started);
    ESS_ASSERT(p != 0);
    ESS_ASSERT(!p->End());
    m_items.push_back(std::move(p));
    m_current = NextIndex(0);
}

std::size_t ProgGenerator::NextIndex(std::size_t index) const
{
    while (index < m_items.size() && m_items[index]->End())
        ++index;
    return index;
}

std::int32_t ProgGenerator::Next()
{
    m_started = true;
    ESS_ASSERT(!End());
    IGenerator& item = *m_items.at(m_current);
    const std::int32_t r = item.Next();
    if (item.End()) {
        m_current = NextIndex(m_current + 1);
        if (m_current >= m_items.size() && m_loop) {
            Reset();
            m_current = NextIndex(0);
        }
    }
    return r;
}

void ProgGenerator::Reset()
{
    for (auto& item : m_items)
        item->Reset();
}

}  // namespace KelbryMedia
