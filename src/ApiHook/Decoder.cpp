#include "ApiHook/InlineHook.h"

#include <cstring>

namespace InlineHook {

namespace {

enum Imm : std::uint8_t { kNone, kImm8, kImm16, kImmZ, kImm16_8, kImmV, kMoffs };

struct OpClass {
    bool m_modrm;
    Imm m_imm;
    bool m_relative;
    bool m_invalid;
};

OpClass OneByte(std::uint8_t op)
{
    if (op < 0x40) {
        const std::uint8_t low = op & 7;
        if ((op & 0x7) == 6 || (op & 0x7) == 7)
            return {false, kNone, false, true};  // push/pop segment, DAA and friends: invalid here
        if (low < 4)
            return {true, kNone, false, false};
        return {false, low == 4 ? kImm8 : kImmZ, false, false};
    }
    if (op >= 0x50 && op <= 0x5F)
        return {false, kNone, false, false};
    if (op >= 0x70 && op <= 0x7F)
        return {false, kImm8, true, false};
    if (op >= 0x84 && op <= 0x8F)
        return {true, kNone, false, false};
    if (op >= 0x90 && op <= 0x99)
        return {false, kNone, false, false};
    if (op >= 0xA0 && op <= 0xA3)
        return {false, kMoffs, false, false};
    if (op >= 0xA4 && op <= 0xAF)
        return {false, op == 0xA8 ? kImm8 : op == 0xA9 ? kImmZ : kNone, false, false};
    if (op >= 0xB0 && op <= 0xB7)
        return {false, kImm8, false, false};
    if (op >= 0xB8 && op <= 0xBF)
        return {false, kImmV, false, false};
    if (op >= 0xD0 && op <= 0xD3)
        return {true, kNone, false, false};
    if (op >= 0xD8 && op <= 0xDF)
        return {true, kNone, false, false};
    if (op >= 0xE0 && op <= 0xE3)
        return {false, kImm8, true, false};
    if (op >= 0xE4 && op <= 0xE7)
        return {false, kImm8, false, false};
    switch (op) {
    case 0x63: return {true, kNone, false, false};
    case 0x68: return {false, kImmZ, false, false};
    case 0x69: return {true, kImmZ, false, false};
    case 0x6A: return {false, kImm8, false, false};
    case 0x6B: return {true, kImm8, false, false};
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return {false, kNone, false, false};
    case 0x80: return {true, kImm8, false, false};
    case 0x81: return {true, kImmZ, false, false};
    case 0x83: return {true, kImm8, false, false};
    case 0x9B: case 0x9C: case 0x9D: case 0x9E: case 0x9F: return {false, kNone, false, false};
    case 0xC0: case 0xC1: return {true, kImm8, false, false};
    case 0xC2: return {false, kImm16, false, false};
    case 0xC3: return {false, kNone, false, false};
    case 0xC6: return {true, kImm8, false, false};
    case 0xC7: return {true, kImmZ, false, false};
    case 0xC8: return {false, kImm16_8, false, false};
    case 0xC9: case 0xCB: case 0xCC: case 0xCF: return {false, kNone, false, false};
    case 0xCA: return {false, kImm16, false, false};
    case 0xCD: return {false, kImm8, false, false};
    case 0xE8: case 0xE9: return {false, kImmZ, true, false};
    case 0xEB: return {false, kImm8, true, false};
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return {false, kNone, false, false};
    case 0xF1: case 0xF4: case 0xF5: case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD:
        return {false, kNone, false, false};
    case 0xF6: case 0xF7: case 0xFE: case 0xFF: return {true, kNone, false, false};
    default: break;
    }
    // 60-62, 82, 9A, C4, C5 (vector prefixes), D4-D6, EA and the rest: not decoded here.
    return {false, kNone, false, true};
}

OpClass TwoByte(std::uint8_t op)
{
    if (op >= 0x80 && op <= 0x8F)
        return {false, kImmZ, true, false};
    if (op >= 0xC8 && op <= 0xCF)
        return {false, kNone, false, false};
    switch (op) {
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E:
    case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35: case 0x37:
    case 0x77: case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA:
        return {false, kNone, false, false};
    case 0x70: case 0x71: case 0x72: case 0x73: case 0xA4: case 0xAC: case 0xBA:
    case 0xC2: case 0xC4: case 0xC5: case 0xC6: case 0x0F:
        return {true, kImm8, false, false};
    case 0x04: case 0x0A: case 0x0C: case 0x24: case 0x25: case 0x26: case 0x27: case 0x36: case 0x39:
    case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F: case 0x7A: case 0x7B: case 0xA6: case 0xA7:
    case 0xB8: case 0xFF:
        return {false, kNone, false, true};
    default:
        return {true, kNone, false, false};
    }
}

}  // namespace

Instruction DecodeInstruction(const std::uint8_t* code)
{
    Instruction ins;
    std::size_t p = 0;
    bool operand16 = false;
    bool address32 = false;
    bool rexW = false;
    bool repeat = false;
    for (;; ++p) {
        if (p >= 14) {
            ins.m_error = true;
            ins.m_length = 15;
            return ins;
        }
        const std::uint8_t b = code[p];
        if (b == 0x66)
            operand16 = true;
        else if (b == 0x67)
            address32 = true;
        else if (b == 0xF3)
            repeat = true;
        else if (!(b == 0xF0 || b == 0xF2 || b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E ||
                   b == 0x64 || b == 0x65))
            break;
    }
    // REX must come last, right before the opcode.
    if ((code[p] & 0xF0) == 0x40) {
        rexW = (code[p] & 0x08) != 0;
        ++p;
    }
    ins.m_opcode = code[p++];
    OpClass cls{};
    if (ins.m_opcode == 0x0F) {
        ins.m_opcode2 = code[p++];
        if (ins.m_opcode2 == 0x38) {
            ++p;
            cls = {true, kNone, false, false};
        } else if (ins.m_opcode2 == 0x3A) {
            ++p;
            cls = {true, kImm8, false, false};
        } else if (ins.m_opcode2 == 0xB8 && repeat) {
            cls = {true, kNone, false, false};  // POPCNT; without F3 the opcode is invalid
        } else {
            cls = TwoByte(ins.m_opcode2);
        }
    } else {
        cls = OneByte(ins.m_opcode);
    }
    if (cls.m_invalid) {
        ins.m_error = true;
        ins.m_length = static_cast<std::uint8_t>(p);
        return ins;
    }
    if (cls.m_modrm) {
        ins.m_hasModrm = true;
        ins.m_modrm = code[p++];
        const std::uint8_t mod = ins.m_modrm >> 6;
        const std::uint8_t reg = (ins.m_modrm >> 3) & 7;
        const std::uint8_t rm = ins.m_modrm & 7;
        if (mod != 3 && rm == 4) {
            const std::uint8_t sib = code[p++];
            if (mod == 0 && (sib & 7) == 5)
                p += 4;
        }
        if (mod == 0 && rm == 5) {
            ins.m_ripRelative = true;
            ins.m_dispOffset = static_cast<std::uint8_t>(p);
            p += 4;
        } else if (mod == 1) {
            p += 1;
        } else if (mod == 2) {
            p += 4;
        }
        if (ins.m_opcode == 0xF6 && reg < 2)
            cls.m_imm = kImm8;
        if (ins.m_opcode == 0xF7 && reg < 2)
            cls.m_imm = kImmZ;
        // Memory-only forms in register form.
        if (mod == 3 && ins.m_opcode == 0x8D)
            ins.m_error = true;
    }
    std::size_t immSize = 0;
    switch (cls.m_imm) {
    case kNone: break;
    case kImm8: immSize = 1; break;
    case kImm16: immSize = 2; break;
    case kImmZ: immSize = operand16 && !cls.m_relative ? 2 : 4; break;
    case kImm16_8: immSize = 3; break;
    case kImmV: immSize = rexW ? 8 : operand16 ? 2 : 4; break;
    case kMoffs: immSize = address32 ? 4 : 8; break;
    }
    ins.m_immOffset = static_cast<std::uint8_t>(p);
    ins.m_immSize = static_cast<std::uint8_t>(immSize);
    ins.m_relative = cls.m_relative;
    if (immSize == 1)
        ins.m_imm = static_cast<std::int8_t>(code[p]);
    else if (immSize == 2) {
        std::int16_t v;
        std::memcpy(&v, code + p, 2);
        ins.m_imm = v;
    } else if (immSize == 4) {
        std::int32_t v;
        std::memcpy(&v, code + p, 4);
        ins.m_imm = v;
    } else if (immSize == 8) {
        std::memcpy(&ins.m_imm, code + p, 8);
    }
    p += immSize;
    if (p > 15) {
        ins.m_error = true;
        p = 15;
    }
    ins.m_length = static_cast<std::uint8_t>(p);
    return ins;
}

}  // namespace InlineHook
