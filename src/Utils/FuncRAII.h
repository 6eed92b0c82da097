#pragma once

#include <boost/function.hpp>

#include "Utils/IVirtualDestroy.h"

namespace Utils {

// Runs the stored function once when the object ends: clean-up on every exit path of a scope.
// The function must not throw.
class FuncRAII : public IVirtualDestroy {
public:
    explicit FuncRAII(const boost::function<void()>& fn);
    ~FuncRAII() override;
    FuncRAII(const FuncRAII&) = delete;
    FuncRAII& operator=(const FuncRAII&) = delete;

protected:
    boost::function<void()> m_fn;
};

// A FuncRAII whose clean-up can be called off, for clean-up needed only when a scope is left by
// an error.
class FuncRAIIReset : public FuncRAII {
public:
    using FuncRAII::FuncRAII;

    // Drops the function without calling it.
    void Reset();
};

}  // namespace Utils
