/*
 * Lets code that knows only IArray read and resize a std::vector<T> field. The view holds a
 * reference to the vector and does not own it, so the vector must outlive the view. At returns an
 * untyped element pointer; AtObj returns it as ObjectBase only when T derives from ObjectBase,
 * otherwise it asserts and yields null. Resize may move the elements, so pointers taken earlier
 * from At must not be kept across it.
 */
#pragma once

#include <type_traits>
#include <vector>

#include "ESS/Assert.h"
#include "NyMeta/IArray.h"
#include "NyMeta/ObjectBase.h"

namespace NyMeta {

// The array view over a std::vector<T> member of a record.
template <class T>
class ArrayT final : public IArray {
public:
    // Chosen at compile time, so AtObj's object branch is compiled only for object element types.
    static constexpr bool c_isObj = std::is_base_of_v<ObjectBase, T>;

    explicit ArrayT(std::vector<T>* p) : m_vec(Checked(p)) {}

    std::uint32_t Size() const override { return static_cast<std::uint32_t>(m_vec.size()); }
    void Resize(std::uint32_t n) override { m_vec.resize(n); }

    void* At(std::uint32_t index) override
    {
        ESS_ASSERT(index < m_vec.size());
        return &m_vec[index];
    }

    ObjectBase* AtObj(std::uint32_t index) override
    {
        if constexpr (c_isObj) {
            ObjectBase* pRes = static_cast<T*>(At(index));
            ESS_ASSERT(pRes != 0);
            return pRes;
        } else {
            (void)index;
            ESS_ASSERT(c_isObj);
            return nullptr;
        }
    }

private:
    // Lets the reference member be initialised from a pointer while still asserting that it is
    // non-null.
    static std::vector<T>& Checked(std::vector<T>* p)
    {
        ESS_ASSERT(p != 0);
        return *p;
    }

    std::vector<T>& m_vec;
};

}  // namespace NyMeta
