#include "PjShared/PjstrPool.h"

#include <cstring>

#include "ESS/Assert.h"

namespace PjShared {

pj_str_t PjstrPool::Make(const std::string& s)
{
    ESS_ASSERT(!s.empty());
    std::string& copy = m_strings.emplace_back(s);
    pj_str_t res;
    res.ptr = copy.data();
    res.slen = static_cast<pj_ssize_t>(std::strlen(copy.c_str()));
    return res;
}

}  // namespace PjShared
