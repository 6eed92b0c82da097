#include "ESS/BoostHooks.h"

#include <cstdlib>

#include <boost/assert.hpp>
#include <boost/function/function_base.hpp>

#include "ESS/Assert.h"

namespace boost {

void assertion_failed(const char* expr, const char* function, const char* file, long line)
{
    ::ESS::RaiseAssertion(::ESS::ToWide(expr), ::ESS::CppLocation{file, function, static_cast<std::int32_t>(line)},
                          true);
}

void assertion_failed_msg(const char* expr, const char* /*msg*/, const char* function, const char* file, long line)
{
    assertion_failed(expr, function, file, line);
}

void throw_exception_hook(const std::exception& e)
{
    if (dynamic_cast<const bad_function_call*>(&e) == nullptr)
        return;
    ::ESS::RaiseAssertion(::ESS::ToWide("boost::bad_function_call"), ESS_HERE, true);
    std::abort();
}

}  // namespace boost
