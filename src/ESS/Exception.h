#pragma once

#include <utility>

#include "ESS/BaseException.h"

namespace ESS {

// Base of every error a caller may catch and handle; each component derives its own.
class Exception : public BaseException {
public:
    using BaseException::BaseException;
};

// An error that carries one extra value, given at construction.
template <class T>
class BaseExceptionT : public Exception {
public:
    BaseExceptionT(const std::wstring& message, const CppLocation& location, T value)
        : Exception(message, location), m_value(std::move(value))
    {
    }

    const T& Value() const { return m_value; }

private:
    T m_value;
};

}  // namespace ESS
