#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// The program counters of one stack, innermost first. Taking them is cheap; names are read only
// when the stack is described.
using StackAddresses = std::vector<std::uint64_t>;

// The calling thread's stack as addresses, the walker's own frames and the entry's included.
// Overwrites out; empty until the platform layer's stack walker is installed (SetStackTraceSource),
// and for a capture asked for while this thread takes one.
void CaptureStack(StackAddresses& out);

// The text of a captured stack, one line per frame, each ended by "\n", beginning with the caller
// of CaptureStack: names are read here, and only for these addresses. Overwrites out; empty for an
// empty capture, without a walker, or when asked for while this thread describes one.
void DescribeStack(const StackAddresses& frames, std::string& out);

// CaptureStack and DescribeStack in one; the text begins with the caller of GetStackTrace.
void GetStackTrace(std::string& out);

// The platform layer's stack walker: capture writes the addresses of the stack it is called on;
// describe writes their text and leaves out the frames up to and including the entry
// (Platform::CaptureStack or Platform::GetStackTrace).
struct StackTraceSource {
    void (*m_capture)(StackAddresses& out);
    void (*m_describe)(const StackAddresses& frames, std::string& out);
};

// Installs the walker (a static object); null takes it away. Set at start-up, before threads.
void SetStackTraceSource(const StackTraceSource* source);

}  // namespace Platform
