/*
 * Keeps one process-wide map from run-time type name to shared description, guarded by one QMutex.
 * The state is created on first use and never deleted. Put uses emplace, so for a type already
 * present the first description stays and the new one is dropped; Find yields null for an unknown
 * type.
 */
#include "NyMeta/DefaultMetaCache.h"

#include <QMutex>
#include <QMutexLocker>

#include <map>

#include "ESS/Assert.h"
#include "NyMeta/Info.h"

namespace NyMeta {

namespace {

struct CacheState {
    QMutex m_mutex;
    std::map<std::string, std::shared_ptr<const Info>> m_infos;
};

// Never destroyed: records may be printed or cleared from other static destructors.
CacheState& State()
{
    static CacheState* const s_state = new CacheState;
    return *s_state;
}

}  // namespace

std::shared_ptr<const Info> DefaultMetaCache::Find(const std::string& typeId)
{
    CacheState& state = State();
    QMutexLocker lock(&state.m_mutex);
    auto it = state.m_infos.find(typeId);
    return it == state.m_infos.end() ? nullptr : it->second;
}

void DefaultMetaCache::Put(std::shared_ptr<const Info> info)
{
    CacheState& state = State();
    QMutexLocker lock(&state.m_mutex);
    ESS_ASSERT(info);
    // The key is copied out first so it does not rely on info after info is moved.
    const std::string key = info->m_typeId;
    state.m_infos.emplace(key, std::move(info));
}

}  // namespace NyMeta
