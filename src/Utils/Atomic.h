#pragma once

#include <atomic>

namespace Utils {

// An integer read and written whole from any thread.
template <class T>
class Atomic {
public:
    explicit Atomic(T value = T()) : m_value(value) {}
    Atomic(const Atomic&) = delete;
    Atomic& operator=(const Atomic&) = delete;

    T Get() const { return m_value.load(); }
    void Set(T value) { m_value.store(value); }
    // Both return the value after the change.
    T Add(T delta) { return m_value.fetch_add(delta) + delta; }
    T Inc() { return Add(1); }
    T Dec() { return Add(-1); }

private:
    std::atomic<T> m_value;
};

}  // namespace Utils
