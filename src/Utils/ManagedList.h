#pragma once

#include "ESS/Assert.h"

#include <cstddef>
#include <vector>

namespace Utils {

// A list of pointers that owns what they point to when ownItems is set: elements are deleted by
// DoDelete, DeleteRange, a shrinking Resize and the list's destruction, and by nothing else. A
// pointer handed to Add must then not be deleted by its former holder. Both flags are fixed at
// construction. Not locked.
template <class T>
class ManagedList {
public:
    ManagedList(bool ownItems, bool allowNullItems) : m_ownItems(ownItems), m_allowNullItems(allowNullItems) {}

    ManagedList(const ManagedList&) = delete;
    ManagedList& operator=(const ManagedList&) = delete;

    ~ManagedList() { Resize(0); }

    T* operator[](std::size_t index) const
    {
        ESS_ASSERT(index < m_list.size());
        return m_list[index];
    }

    void Add(T* item)
    {
        if (!m_allowNullItems) {
            ESS_ASSERT(item != 0);
        }
        m_list.push_back(item);
    }

    // Growing appends null slots, which only a list that allows nulls accepts.
    void Resize(std::size_t newSize)
    {
        if (newSize == m_list.size()) {
            return;
        }
        if (newSize > m_list.size()) {
            ESS_ASSERT(m_allowNullItems);
            m_list.resize(newSize, nullptr);
        } else {
            DeleteRange(newSize, m_list.size());
        }
        ESS_ASSERT(m_list.size() == newSize);
    }

    // Deletes [from, to) and removes those slots; from must be below the element count.
    void DeleteRange(std::size_t from, std::size_t to)
    {
        ESS_ASSERT(from < m_list.size());
        ESS_ASSERT(to <= m_list.size());
        ESS_ASSERT(from <= to);
        for (std::size_t i = from; i < to; ++i) {
            DoDelete(i, false);
        }
        m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(from),
                     m_list.begin() + static_cast<std::ptrdiff_t>(to));
    }

    void DoDelete(std::size_t index, bool removeSlot)
    {
        ESS_ASSERT(IndexInRange(index));
        if (m_ownItems && m_list[index] != nullptr) {
            delete m_list[index];
            m_list[index] = nullptr;
        }
        if (removeSlot) {
            m_list.erase(m_list.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }

    // Null on an empty list when the failed assertion returns (a hook that lets it pass).
    T* Front() const
    {
        ESS_ASSERT(!m_list.empty());
        return m_list.empty() ? nullptr : m_list.front();
    }

    T* Back() const
    {
        ESS_ASSERT(!m_list.empty());
        return m_list.empty() ? nullptr : m_list.back();
    }

    std::size_t Size() const { return m_list.size(); }

private:
    bool IndexInRange(std::size_t index) const { return index < m_list.size(); }

    const bool m_ownItems;
    const bool m_allowNullItems;
    std::vector<T*> m_list;
};

}  // namespace Utils
