#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "iCore/tests/TestThread.h"

namespace NyNetTest {

using iCoreTest::TestThread;
using iCoreTest::WaitFor;

// A list that one thread fills and another reads.
template <class T>
class Shared {
public:
    void Add(const T& item)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_items.push_back(item);
    }
    std::vector<T> Items() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items;
    }
    std::size_t Size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<T> m_items;
};

}  // namespace NyNetTest
