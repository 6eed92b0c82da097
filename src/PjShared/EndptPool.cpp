/*
 * Owns one named endpoint pool of fixed sizes, created with the object and released with it.
 */
#include "PjShared/EndptPool.h"

#include <pj/pool.h>

#include "ESS/Assert.h"

namespace PjShared {

EndptPool::EndptPool(pjmedia_endpt* endpt, const std::string& name) : m_name(name)
{
    ESS_ASSERT(endpt != 0);
    m_p = pjmedia_endpt_create_pool(endpt, m_name.c_str(), kInitialSize, kIncrement);
    ESS_ASSERT(m_p != 0);
}

EndptPool::~EndptPool()
{
    pj_pool_release(m_p);
}

}  // namespace PjShared
