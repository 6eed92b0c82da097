#pragma once

#include <any>
#include <memory>

namespace Utils {

// A shared, read-only value of any type (empty when made without one); copies share the value.
class AnyValueHolder {
public:
    AnyValueHolder() = default;
    template <class T>
    explicit AnyValueHolder(T value) : m_value(std::make_shared<const std::any>(std::move(value)))
    {
    }

    bool Empty() const { return !m_value; }
    // The value when it is a T, else null.
    template <class T>
    const T* Get() const
    {
        return m_value ? std::any_cast<T>(m_value.get()) : nullptr;
    }

private:
    std::shared_ptr<const std::any> m_value;
};

}  // namespace Utils
