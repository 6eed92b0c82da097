#pragma once

#include "Utils/IBasicInterface.h"

namespace Utils {

// A piece of work that a guard runs.
class IExecutor : public IBasicInterface {
public:
    virtual void Execute() = 0;
};

// Wraps a callable (held by value, or by reference when Fn is a reference type) as an IExecutor.
template <class Fn>
class ExecuterWrapper final : public IExecutor {
public:
    explicit ExecuterWrapper(Fn fn) : m_fn(static_cast<Fn&&>(fn)) {}
    void Execute() override { m_fn(); }

private:
    Fn m_fn;
};

}  // namespace Utils
