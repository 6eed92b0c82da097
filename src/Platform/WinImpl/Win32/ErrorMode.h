#pragma once

#include <cstdint>

namespace Win32 {

// The process's error mode: a word the platform layer only keeps (there are no system error
// boxes to suppress). Reached by name through the emulated library "Kernel32.dll" as
// "GetErrorMode" and "SetErrorMode". Any thread.
std::uint32_t EmuGetErrorMode();
// Sets the mode; returns the one before.
std::uint32_t EmuSetErrorMode(std::uint32_t mode);

using GetErrorModeFn = std::uint32_t (*)();
using SetErrorModeFn = std::uint32_t (*)(std::uint32_t);

constexpr std::uint32_t kSemFailCriticalErrors = 0x0001;
constexpr std::uint32_t kSemNoGpFaultErrorBox = 0x0002;
constexpr std::uint32_t kSemNoAlignmentFaultExcept = 0x0004;
constexpr std::uint32_t kSemNoOpenFileErrorBox = 0x8000;

}  // namespace Win32
