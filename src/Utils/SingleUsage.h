#pragma once

#include <atomic>

#include "ESS/Assert.h"

namespace Utils {

// A guard for one user at a time: a second CheckObj alive at once is a broken invariant.
class SingleUsage {
public:
    class CheckObj {
    public:
        explicit CheckObj(SingleUsage& owner) : m_owner(owner)
        {
            const int val = ++m_owner.m_users;
            ESS_ASSERT(val == 1);
        }
        ~CheckObj() { --m_owner.m_users; }
        CheckObj(const CheckObj&) = delete;
        CheckObj& operator=(const CheckObj&) = delete;

    private:
        SingleUsage& m_owner;
    };

private:
    std::atomic<int> m_users{0};
};

}  // namespace Utils
