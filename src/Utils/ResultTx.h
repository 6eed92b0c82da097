#pragma once

#include "Utils/Result.h"

#include <optional>

namespace Utils {

// A result that carries a value on success.
template <class T, class E, int Flag>
class ResultTx : public Result<E, Flag> {
public:
    explicit ResultTx(T value) : m_value(std::move(value)) {}
    explicit ResultTx(const Result<E, Flag>& failed) : Result<E, Flag>(failed) { ESS_ASSERT(!failed.IsOk()); }

    // Asserts "m_value": only a successful result has one.
    const T& Value() const
    {
        ESS_ASSERT(m_value);
        return *m_value;
    }

private:
    std::optional<T> m_value;
};

}  // namespace Utils
