#include "Utils/FuncRAII.h"

#include "ESS/Assert.h"

namespace Utils {

FuncRAII::FuncRAII(const boost::function<void()>& fn) : m_fn(fn)
{
    ESS_ASSERT(m_fn);
}

FuncRAII::~FuncRAII()
{
    if (m_fn) {
        m_fn();
        m_fn.clear();
    }
}

void FuncRAIIReset::Reset()
{
    m_fn.clear();
}

}  // namespace Utils
