#pragma once

#include <cstdint>
#include <string>

namespace WinExcept {

// Codes of the system exceptions the layer reports (the Windows numbering the texts use).
constexpr std::uint32_t kAccessViolation = 0xC0000005;
constexpr std::uint32_t kCppException = 0xE06D7363;

// The symbolic name of a code ("EXCEPTION_ACCESS_VIOLATION"), or null for an unlisted code.
const char* ExceptionCodeName(std::uint32_t code);

// "0x" + the value in lower-case hexadecimal, 8 digits, 16 when it does not fit in 8.
std::wstring HexText(std::uint64_t value);

// "Windows Exception <name> (<code>) at <address>", or "<code>" alone for an unlisted code.
std::wstring SystemText(std::uint32_t code, std::uint64_t address);

}  // namespace WinExcept
