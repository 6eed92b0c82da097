#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KelbryMedia {

// A source of 16-bit samples at 8000 Hz.
class IGenerator {
public:
    virtual ~IGenerator() = default;
    // The next sample; asking an ended generator is a failed assertion "!End()".
    virtual std::int32_t Next() = 0;
    virtual bool End() const = 0;
    virtual void Reset() = 0;
};

// A countdown of samples, or an endless one.
class Period {
public:
    static Period Endless() { return Period(true, 0); }
    static Period Samples(std::int32_t count) { return Period(false, count); }
    bool End() const { return !m_infinite && m_remain < 1; }
    // Asserts "!End()" and, when counting, "m_remain > 0".
    void Next();
    std::int32_t Remain() const { return m_remain; }

private:
    Period(bool infinite, std::int32_t remain) : m_infinite(infinite), m_remain(remain) {}
    bool m_infinite;
    std::int32_t m_remain;
};

// lengthMs of zeros (8 samples a millisecond); -1 is endless.
class GenSilence : public IGenerator {
public:
    explicit GenSilence(std::int32_t lengthMs);
    std::int32_t Next() override;
    bool End() const override { return m_period.End(); }
    void Reset() override;

private:
    Period m_period;
    std::int32_t m_lengthMs;
};

// Its generators one after the other, and again from the first when it loops. Filled before the
// first sample only.
class ProgGenerator : public IGenerator {
public:
    explicit ProgGenerator(bool loop) : m_loop(loop) {}
    ProgGenerator(const ProgGenerator&) = delete;
    ProgGenerator& operator=(const ProgGenerator&) = delete;

    // Asserts "!m_started", "p != 0" and "!p->End()".
    void Add(std::unique_ptr<IGenerator> p);
    std::int32_t Next() override;
    bool End() const override { return m_current >= m_items.size(); }
    void Reset() override;
    // The first generator at or after index that has not ended; the count when none has.
    std::size_t NextIndex(std::size_t index) const;

private:
    bool m_loop;
    bool m_started = false;
    std::size_t m_current = 0;
    std::vector<std::unique_ptr<IGenerator>> m_items;
};

}  // namespace KelbryMedia
