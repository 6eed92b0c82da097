#pragma once

#include <cstdint>

// Redirects a function of the own process to a replacement: its first bytes become a jump to
// the replacement, and a trampoline (the overwritten instructions, moved, and a jump back) keeps
// the original callable. Other threads are stopped while bytes change, and their instruction
// pointers are moved out of (or back into) the bytes being changed. Free functions over one
// process-wide state, serialised by a spin lock; status codes, nothing throws. x86-64.
namespace InlineHook {

enum class Status {
    Ok = 0,
    AlreadyInitialized = 1,
    NotInitialized = 2,
    AlreadyCreated = 3,
    NotCreated = 4,
    AlreadyEnabled = 5,
    AlreadyDisabled = 6,
    NotExecutable = 7,
    UnsupportedFunction = 8,
    NoMemory = 9,
    ProtectFailed = 10,
};

Status Init();
// Prepares a disabled hook; the trampoline's address goes to *trampoline when it is given.
Status Create(void* target, void* replacement, void** trampoline);
Status Enable(void* target);
// target null: every hook.
Status SetState(void* target, bool on);

// One decoded instruction, as far as the trampoline needs it.
struct Instruction {
    std::uint8_t m_length = 0;
    std::uint8_t m_opcode = 0;
    std::uint8_t m_opcode2 = 0;  // after a 0F escape
    std::uint8_t m_modrm = 0;
    bool m_hasModrm = false;
    bool m_ripRelative = false;       // ModRM memory operand relative to the next instruction
    std::uint8_t m_dispOffset = 0;    // where the RIP-relative displacement sits in the instruction
    bool m_relative = false;          // the immediate is a branch displacement
    std::uint8_t m_immOffset = 0;
    std::uint8_t m_immSize = 0;
    std::int64_t m_imm = 0;
    bool m_error = false;
};

// Decodes the instruction at code (at most 15 bytes are read).
Instruction DecodeInstruction(const std::uint8_t* code);

}  // namespace InlineHook
