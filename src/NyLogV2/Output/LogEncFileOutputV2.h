#pragma once

#include "NyLogV2/Output/LogFileOutputBase.h"
#include "Utils/ByteArray.h"

#include <cstdint>
#include <string>

namespace NyLogV2 {

// The keystream of scrambled log files: MT19937 seeded with 0x6D3C9F47, one output per byte,
// its bits 31..24. Starts afresh for every file. The generator's outputs are made a whole state
// (624 words) at a time, as the standard engine does, and turned into key bytes in one pass.
class StreamTransform {
public:
    StreamTransform();
    // The count bytes XORed with the next keystream bytes; asserts "p != 0" and "count > 0".
    Utils::ByteArray BlockProcess(const std::uint8_t* p, std::uint32_t count);
    void ProcessInPlace(std::uint8_t* p, std::size_t count);

private:
    static constexpr std::size_t kStateSize = 624;

    void NextKeys();

    std::uint32_t m_state[kStateSize];
    std::uint8_t m_keys[kStateSize];  // the key bytes of the current state
    std::size_t m_next = kStateSize;  // the next unused key byte
};

// "LOGZ", version 0x2010AB01 big-endian, then every record's UTF-8 text and CR LF, scrambled.
// Throws ESS::Exception "Can't open file <path>" or "Bad header size".
LogFileOutputResult CreateLogEncFileOutput(const std::wstring& pathText);

// Unscrambles a "LOGZ" file into UTF-8 text with a byte-order mark. Returns the error text
// ("Can't open input file", "Bad size", "Bad header", "Bad version", "Can't open output file",
// "Can't write BOM to output file", "Error write block"), empty on success. Never throws.
std::string DecodeLogFile(const std::wstring& inPath, const std::wstring& outPath);

}  // namespace NyLogV2
