#pragma once

#include <boost/function.hpp>

#include "Utils/IBasicInterface.h"

// Not yet in the foundation library; kept here until it offers them.
namespace Utils {

// One piece of work, done by Invoke.
class IVirtualInvoke : public IBasicInterface {
public:
    virtual void Invoke() = 0;
};

// An IVirtualInvoke over a function; an empty function throws boost::bad_function_call.
class VIFunctor final : public IVirtualInvoke {
public:
    explicit VIFunctor(const boost::function<void()>& fn) : m_fn(fn) {}
    void Invoke() override { m_fn(); }

private:
    boost::function<void()> m_fn;
};

}  // namespace Utils
