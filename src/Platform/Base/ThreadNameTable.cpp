#include "Platform/Base/ThreadNameTable.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <QMutexLocker>
#include <QRecursiveMutex>

namespace Platform {

namespace {

struct Entry {
    ThreadId m_id;
    std::string m_name;
};

struct Table {
    QRecursiveMutex m_mutex;
    std::vector<Entry> m_entries;
    std::atomic<std::uint64_t> m_generation{0};

    std::vector<Entry>::iterator Find(ThreadId id)
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.m_id == id; });
    }
};

// Never destroyed: threads name themselves until the process ends.
Table& GetTable()
{
    static Table* const table = new Table;
    return *table;
}

}  // namespace

bool AddThreadName(ThreadId id, const std::string& name)
{
    Table& table = GetTable();
    QMutexLocker lock(&table.m_mutex);
    if (table.Find(id) != table.m_entries.end())
        return false;
    table.m_entries.push_back({id, name});
    table.m_generation.fetch_add(1, std::memory_order_release);
    return true;
}

bool RemoveThreadName(ThreadId id)
{
    Table& table = GetTable();
    QMutexLocker lock(&table.m_mutex);
    const auto i = table.Find(id);
    if (i == table.m_entries.end())
        return false;
    table.m_entries.erase(i);
    table.m_generation.fetch_add(1, std::memory_order_release);
    return true;
}

std::string GetThreadName(ThreadId id)
{
    Table& table = GetTable();
    QMutexLocker lock(&table.m_mutex);
    const auto i = table.Find(id);
    return i == table.m_entries.end() ? std::string() : i->m_name;
}

std::string DescribeThread(ThreadId id)
{
    const std::string name = GetThreadName(id);
    if (name.empty())
        return std::to_string(id);
    return name + " (" + std::to_string(id) + ")";
}

std::uint64_t ThreadNameGeneration()
{
    return GetTable().m_generation.load(std::memory_order_acquire);
}

}  // namespace Platform
