#pragma once

#include <exception>

namespace boost {

// Called with every exception about to be thrown from the program's own code (boost's header
// code included); a call through an empty boost function ends the process like an assertion,
// everything else is thrown as usual.
void throw_exception_hook(const std::exception& e);

}  // namespace boost
