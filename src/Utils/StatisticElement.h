#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "ESS/Assert.h"

namespace Utils {

// Running count, sum, minimum, maximum and last value of a series of samples. Overflow of the sum
// or the count is recorded, not reported. One thread at a time.
template <class TSample = std::int32_t, class TSum = std::int64_t, class TCount = std::uint32_t>
class StatisticElement {
public:
    enum Flags : unsigned {
        kLast = 1,
        kAverage = 2,
        kMin = 4,
        kMax = 8,
        kSum = 16,
        kCount = 32,
        kOverflow = 64,
    };

    explicit StatisticElement(std::string prefix = {}, std::string suffix = {})
        : m_prefix(std::move(prefix)), m_suffix(std::move(suffix))
    {
    }

    void Add(TSample v)
    {
        if (m_count == 0) {
            m_sum = 0;
            m_overflow = false;
            m_min = v;
            m_max = v;
        }
        ++m_count;
        if (m_count == 0) {
            m_overflow = true;
            m_sum = 0;
        }
        if (v != 0) {
            using U = std::make_unsigned_t<TSum>;
            const TSum before = m_sum;
            // Wraps instead of overflowing; the overflow mark tells that it did.
            m_sum = static_cast<TSum>(static_cast<U>(m_sum) + static_cast<U>(static_cast<TSum>(v)));
            if ((v > 0 && !(m_sum > before)) || (v < 0 && !(m_sum < before)))
                m_overflow = true;
        }
        if (v > m_max)
            m_max = v;
        if (v < m_min)
            m_min = v;
        m_last = v;
    }

    bool Empty() const { return m_count == 0; }

    TSum Sum() const
    {
        ESS_ASSERT(!Empty());
        return m_sum;
    }
    const TSample& Min() const
    {
        ESS_ASSERT(!Empty());
        return m_min;
    }
    const TSample& Max() const
    {
        ESS_ASSERT(!Empty());
        return m_max;
    }
    // Sum divided by count, truncated toward zero.
    TSample Average() const
    {
        ESS_ASSERT(!Empty());
        return static_cast<TSample>(m_sum / static_cast<TSum>(m_count));
    }
    TCount Count() const { return m_count; }
    bool Overflow() const { return m_overflow; }

    // prefix + ("(empty)" or the items chosen by flags, each followed by " ") + suffix; flags 46
    // give "avg = .. min = .. max = .. count = .. ".
    std::string ToString(unsigned flags) const
    {
        std::string text = m_prefix;
        if (Empty()) {
            text += "(empty)";
        } else {
            if (flags & kLast)
                text += "last = " + std::to_string(m_last) + " ";
            if (flags & kAverage)
                text += "avg = " + std::to_string(m_sum / static_cast<TSum>(m_count)) + " ";
            if (flags & kMin)
                text += "min = " + std::to_string(m_min) + " ";
            if (flags & kMax)
                text += "max = " + std::to_string(m_max) + " ";
            if (flags & kSum)
                text += "sum = " + std::to_string(m_sum) + " ";
            if (flags & kCount)
                text += "count = " + std::to_string(m_count) + " ";
            if ((flags & kOverflow) && m_overflow)
                text += "[!]";
        }
        return text + m_suffix;
    }

private:
    TSample m_last{};
    TSample m_min{};
    TSample m_max{};
    TSum m_sum{};
    TCount m_count{};
    bool m_overflow = false;
    std::string m_prefix;
    std::string m_suffix;
};

}  // namespace Utils
