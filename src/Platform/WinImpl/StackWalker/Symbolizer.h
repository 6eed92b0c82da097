#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::detail {

// What the debugging information says about one code address.
struct SourcePosition {
    std::string m_function;  // demangled, with its parameter list; empty when unknown
    std::string m_file;      // empty when the line tables have no entry
    std::uint32_t m_line = 0;
};

// Resolves through one process-wide symbol reader (the program and every loaded library, line
// tables where debug information exists, else the symbol tables). Any thread.
SourcePosition ResolveAddress(std::uint64_t address);

// The calling thread's program counters from here outwards: the interrupted instruction itself
// for a frame that a signal interrupted, return addresses for the others.
std::vector<std::uint64_t> CaptureProgramCounters();

}  // namespace Platform::detail
