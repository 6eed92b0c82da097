#pragma once

#include <istream>
#include <ostream>

namespace Platform {

// The app item "WinHeapTest": 1000 blocks of 512 KiB from the C run-time allocator, freed in two
// halves, with a pause (a line on out, a line read from in) after each step. Returns 0.
int WinHeapTestItem(std::istream& in, std::ostream& out);

// The app item "WinExceptionsTest": prints whether base views of two test classes keep the
// object's address, then the thrown type's name and what a cast to std::exception finds in it
// from inside the exception's handler. Returns 0.
int WinExceptionsTestItem(std::ostream& out);

}  // namespace Platform
