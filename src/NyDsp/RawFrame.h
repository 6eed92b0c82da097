#pragma once

#include "ESS/Assert.h"

namespace NyDsp {

// A non-owning view of one frame of samples: pointer and count.
template <class T>
class RawFrame {
public:
    // Asserts "IsValid()".
    RawFrame(T* data, unsigned count) : m_data(data), m_count(count) { ESS_ASSERT(IsValid()); }

    bool IsValid() const { return m_data != nullptr && m_count != 0; }

    T* m_data;
    unsigned m_count;
};

}  // namespace NyDsp
