#pragma once

#include <list>
#include <string>

#include <pj/types.h>

namespace PjShared {

// Keeps the storage of the pj_str_t values it makes until the pool is destroyed.
class PjstrPool {
public:
    PjstrPool() = default;
    PjstrPool(const PjstrPool&) = delete;
    PjstrPool& operator=(const PjstrPool&) = delete;

    // A library string over a copy of s (never shared with another call); an empty s is a failed
    // assertion "!s.empty()". Its length runs to the first NUL.
    pj_str_t Make(const std::string& s);

private:
    std::list<std::string> m_strings;  // a list: the copies never move
};

}  // namespace PjShared
