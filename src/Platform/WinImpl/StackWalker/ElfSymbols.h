#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::detail {

// The names of the functions that hold these code addresses (return addresses: each is looked up
// one byte before itself), from the symbol tables of the loaded images, demangled with their
// parameter lists; empty where none is known. Reads only what these addresses need: the section
// headers and the symbol table of each image they fall in, streamed, and the names found; it
// keeps nothing, so the memory it takes is given back. Any thread.
std::vector<std::string> NameReturnAddresses(const std::vector<std::uint64_t>& addresses);

}  // namespace Platform::detail
