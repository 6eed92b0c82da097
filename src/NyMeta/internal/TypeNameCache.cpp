#include "NyMeta/internal/TypeNameCache.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "Platform/Base/TypeName.h"

namespace NyMeta::detail {

namespace {

// Open addressing over the type_info address. Slots are filled under the mutex and never
// cleared, so readers need no lock: a slot's name is published before its key.
constexpr std::size_t kSlots = 512;

struct Slot {
    std::atomic<const std::type_info*> m_type{nullptr};
    std::atomic<const std::string*> m_name{nullptr};
};

struct Table {
    std::mutex m_mutex;
    std::array<Slot, kSlots> m_slots;
    std::map<const std::type_info*, std::string> m_overflow;
};

// Never destroyed: records may be walked from other static destructors.
Table& TheTable()
{
    static Table* const s_table = new Table;
    return *s_table;
}

std::size_t Home(const std::type_info* type)
{
    return std::hash<const std::type_info*>()(type) / alignof(std::type_info) % kSlots;
}

}  // namespace

const std::string& CachedTypeName(const std::type_info& type)
{
    Table& table = TheTable();
    const std::size_t home = Home(&type);
    for (std::size_t i = 0; i < kSlots; ++i) {
        const Slot& slot = table.m_slots[(home + i) % kSlots];
        const std::type_info* const key = slot.m_type.load(std::memory_order_acquire);
        if (key == &type)
            return *slot.m_name.load(std::memory_order_acquire);
        if (key == nullptr)
            break;
    }

    std::lock_guard<std::mutex> lock(table.m_mutex);
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& slot = table.m_slots[(home + i) % kSlots];
        const std::type_info* const key = slot.m_type.load(std::memory_order_relaxed);
        if (key == &type)
            return *slot.m_name.load(std::memory_order_relaxed);
        if (key == nullptr) {
            const std::string* name = new std::string(Platform::RawTypeName(type));
            slot.m_name.store(name, std::memory_order_release);
            slot.m_type.store(&type, std::memory_order_release);
            return *name;
        }
    }
    // More types than slots: the rest are found under the lock.
    auto it = table.m_overflow.find(&type);
    if (it == table.m_overflow.end())
        it = table.m_overflow.emplace(&type, Platform::RawTypeName(type)).first;
    return it->second;
}

}  // namespace NyMeta::detail
