/*
 * Checks that the InlineHook functions build correct trampolines and patches for hand-assembled
 * code, refuse targets they cannot relocate, decode 0F-escape instructions, and keep a real
 * function callable while threads run it during toggling. CodePage puts each byte sequence at
 * offset 64 of its own executable page, with optional bytes just above it, so that the tests can
 * read the patched bytes and follow jump displacements with Rel32. Init is process-wide state, so
 * the fixtures accept an earlier Init, and the test without a fixture expects to run before any of
 * them. Hooks created here are never removed, so each test uses a fresh page or a different
 * function.
 */
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <cstring>
#include <thread>
#include <vector>

#include "ApiHook/InlineHook.h"

namespace {

using InlineHook::Status;

// Declared early because CodePage places its pages relative to this function's address.
__attribute__((noinline)) int Replacement(int a, int b);

// Code bytes in an executable page of their own: [0, 64) above the target, the target at 64.
class CodePage {
public:
    explicit CodePage(const std::vector<std::uint8_t>& above, const std::vector<std::uint8_t>& code)
    {
        // Near the program's code, so that a jump reaches the replacement.
        const auto near = reinterpret_cast<std::uintptr_t>(&Replacement) & ~std::uintptr_t(4095);
        // Tries addresses 1 MiB apart above Replacement's page. MAP_FIXED_NOREPLACE makes mmap
        // fail instead of replacing an existing mapping, so an occupied address just moves the
        // loop to the next step.
        for (std::uintptr_t step = 1; m_page == nullptr && step < 4096; ++step) {
            void* p = ::mmap(reinterpret_cast<void*>(near + step * 1024 * 1024), 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (p != MAP_FAILED)
                m_page = static_cast<std::uint8_t*>(p);
        }
        // The whole page becomes 0xCC filler first, so the bytes after a short function look like
        // padding. RetOverFiller depends on this, and so do the bytes above the target when no
        // above bytes are given.
        std::memset(m_page, 0xCC, 4096);
        // The above bytes end exactly at offset 64, so they sit right before the target.
        if (!above.empty())
            std::memcpy(m_page + 64 - above.size(), above.data(), above.size());
        // Write permission is dropped after the copy, so Create and Enable must change the page
        // protection themselves.
        std::memcpy(m_page + 64, code.data(), code.size());
        ::mprotect(m_page, 4096, PROT_READ | PROT_EXEC);
    }
    ~CodePage() { ::munmap(m_page, 4096); }
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    std::uint8_t* Target() const { return m_page + 64; }
    std::uint8_t* At(std::size_t offset) const { return m_page + offset; }

private:
    std::uint8_t* m_page = nullptr;
};

// memcpy reads a displacement at any alignment without breaking type rules.
std::int32_t Rel32(const std::uint8_t* at)
{
    std::int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

class InlineHookTest : public ::testing::Test {
protected:
    // AlreadyInitialized is accepted as well as Ok, because InlineHookInitTest or an earlier suite
    // may already have initialised the process-wide state.
    static void SetUpTestSuite() { ASSERT_NE(InlineHook::Init(), Status::NotInitialized); }
};

TEST(InlineHookInitTest, OperationsBeforeInitAndInitTwice)
{
    // Any code is enough here; the calls must fail on the missing Init before they look at the
    // bytes.
    CodePage code({}, {0x31, 0xC0, 0x90, 0x90, 0x90, 0xC3});
    EXPECT_EQ(InlineHook::Enable(code.Target()), Status::NotInitialized);
    EXPECT_EQ(InlineHook::Create(code.Target(), code.Target(), nullptr), Status::NotInitialized);
    EXPECT_EQ(InlineHook::Init(), Status::Ok);
    EXPECT_EQ(InlineHook::Init(), Status::AlreadyInitialized);
}

TEST_F(InlineHookTest, CallFirstIsRetargeted)
{
    // call +0x10 (to offset 0x15), nop, ..., ret
    CodePage code({}, {0xE8, 0x10, 0x00, 0x00, 0x00, 0x90, 0xC3});
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), &trampoline), Status::Ok);
    const auto* t = static_cast<const std::uint8_t*>(trampoline);
    ASSERT_EQ(t[0], 0xE8);
    // The call's target is its next instruction plus 0x10, that is target + 5 + 0x10 = target +
    // 0x15. The relocated rel32 must give the same address when measured from t + 5.
    EXPECT_EQ(t + 5 + Rel32(t + 1), code.Target() + 0x15);
    ASSERT_EQ(t[5], 0xE9);
    // The call fills exactly the five overwritten bytes, so the jump back at t[5] lands at target
    // + 5.
    EXPECT_EQ(t + 10 + Rel32(t + 6), code.Target() + 5);
}

TEST_F(InlineHookTest, ShortJumpInsideIsCopied)
{
    // jmp +0 (to the third byte), nop x3, then more code
    CodePage code({}, {0xEB, 0x00, 0x90, 0x90, 0x90, 0x31, 0xC0, 0xC3});
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), &trampoline), Status::Ok);
    const auto* t = static_cast<const std::uint8_t*>(trampoline);
    // The short jump lands inside the moved bytes, so it is copied unchanged instead of being
    // rewritten.
    EXPECT_EQ(t[0], 0xEB);
    EXPECT_EQ(t[1], 0x00);
    EXPECT_EQ(t[5], 0xE9);
    EXPECT_EQ(t + 10 + Rel32(t + 6), code.Target() + 5);
}

TEST_F(InlineHookTest, RipRelativeOperandIsMoved)
{
    // mov rax, [rip + 0x20]; ret
    CodePage code({}, {0x48, 0x8B, 0x05, 0x20, 0x00, 0x00, 0x00, 0xC3});
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), &trampoline), Status::Ok);
    const auto* t = static_cast<const std::uint8_t*>(trampoline);
    EXPECT_EQ(t[0], 0x48);
    // The displacement is rewritten so that t + 7 + disp still points at target + 7 + 0x20, the
    // address the original instruction used.
    EXPECT_EQ(t + 7 + Rel32(t + 3), code.Target() + 7 + 0x20);
    EXPECT_EQ(t[7], 0xE9);
}

struct RefusedCase {
    const char* m_name;
    std::vector<std::uint8_t> m_above;
    std::vector<std::uint8_t> m_code;
    Status m_status;
};

// Inherits InlineHookTest so that Init has run before every parameterised case.
class InlineHookCreateTest : public InlineHookTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(InlineHookCreateTest, Outcome)
{
    CodePage code(GetParam().m_above, GetParam().m_code);
    // A null trampoline pointer is allowed; only the status is checked.
    EXPECT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), nullptr), GetParam().m_status);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, InlineHookCreateTest,
    ::testing::Values(
        // loop leaving the first five bytes
        RefusedCase{"LoopOut", {}, {0xE2, 0x20, 0x90, 0x90, 0x90, 0xC3}, Status::UnsupportedFunction},
        RefusedCase{"JrcxzOut", {}, {0x90, 0xE3, 0x20, 0x90, 0x90, 0xC3}, Status::UnsupportedFunction},
        // a one-byte function over filler: patched in place
        RefusedCase{"RetOverFiller", {}, {0xC3, 0xCC, 0xCC, 0xCC, 0xCC}, Status::Ok},
        // xor eax, eax; ret, then other code: from the five filler bytes above
        RefusedCase{"PatchAbove", {0x90, 0x90, 0x90, 0x90, 0x90}, {0x31, 0xC0, 0xC3, 0x55, 0x48}, Status::Ok},
        RefusedCase{"NoRoomAbove", {0x55, 0x48, 0x89, 0xE5, 0xC3}, {0x31, 0xC0, 0xC3, 0x55, 0x48}, Status::UnsupportedFunction},
        // an undecodable first instruction
        RefusedCase{"InvalidOpcode", {}, {0x06, 0x90, 0x90, 0x90, 0x90, 0xC3}, Status::UnsupportedFunction}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.m_name); });

// Instructions behind the 0F escape, as compilers put them at a function's start.
struct TwoByteCase {
    const char* m_name;
    // Decoding cases that expect m_ripRelative true only when m_dispOffset is not 0.
    std::vector<std::uint8_t> m_code;
    std::uint8_t m_length;
    std::uint8_t m_opcode2;
    bool m_hasModrm;
    std::uint8_t m_dispOffset;  // 0: not relative to the instruction pointer
    bool m_relative;
    std::int64_t m_imm;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TwoByteCase& c, std::ostream* os)
{
    *os << c.m_name;
}

class InlineHookDecodeTest : public ::testing::TestWithParam<TwoByteCase> {};

TEST_P(InlineHookDecodeTest, TwoByteOpcode)
{
    const TwoByteCase& c = GetParam();
    std::vector<std::uint8_t> code = c.m_code;
    // Pads the buffer to 16 bytes, so the decoder can read its maximum of 15 bytes inside the
    // vector even for a 2-byte instruction.
    code.resize(16, 0xCC);
    const InlineHook::Instruction ins = InlineHook::DecodeInstruction(code.data());
    EXPECT_FALSE(ins.m_error);
    EXPECT_EQ(ins.m_length, c.m_length);
    EXPECT_EQ(ins.m_opcode, 0x0F);
    EXPECT_EQ(ins.m_opcode2, c.m_opcode2);
    EXPECT_EQ(ins.m_hasModrm, c.m_hasModrm);
    EXPECT_EQ(ins.m_ripRelative, c.m_dispOffset != 0);
    // The offset is compared only for RIP-relative cases, because otherwise its value is not part
    // of the expectation.
    if (c.m_dispOffset != 0) {
        EXPECT_EQ(ins.m_dispOffset, c.m_dispOffset);
    }
    EXPECT_EQ(ins.m_relative, c.m_relative);
    EXPECT_EQ(ins.m_imm, c.m_imm);
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, InlineHookDecodeTest,
    ::testing::Values(
        TwoByteCase{"Endbr64", {0xF3, 0x0F, 0x1E, 0xFA}, 4, 0x1E, true, 0, false, 0},
        TwoByteCase{"JneRel32", {0x0F, 0x85, 0x10, 0x01, 0x00, 0x00}, 6, 0x85, false, 0, true, 0x110},
        TwoByteCase{"MovzxRipRelative", {0x0F, 0xB6, 0x05, 0x40, 0x00, 0x00, 0x00}, 7, 0xB6, true, 3, false, 0},
        TwoByteCase{"NopWithSibAndDisp8", {0x0F, 0x1F, 0x44, 0x00, 0x00}, 5, 0x1F, true, 0, false, 0},
        TwoByteCase{"NopwWithDisp32", {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9, 0x1F, true, 0, false, 0},
        TwoByteCase{"ImulRexW", {0x48, 0x0F, 0xAF, 0xC1}, 4, 0xAF, true, 0, false, 0},
        TwoByteCase{"BtImm8", {0x0F, 0xBA, 0xE0, 0x03}, 4, 0xBA, true, 0, false, 3},
        TwoByteCase{"Sete", {0x0F, 0x94, 0xC0}, 3, 0x94, true, 0, false, 0},
        TwoByteCase{"Popcnt", {0xF3, 0x0F, 0xB8, 0xC7}, 4, 0xB8, true, 0, false, 0},
        TwoByteCase{"Cpuid", {0x0F, 0xA2}, 2, 0xA2, false, 0, false, 0},
        TwoByteCase{"Ud2", {0x0F, 0x0B}, 2, 0x0B, false, 0, false, 0}),
    [](const ::testing::TestParamInfo<TwoByteCase>& info) { return std::string(info.param.m_name); });

TEST_F(InlineHookTest, TwoByteConditionalJumpFirstIsRetargeted)
{
    // je +0x20 (rel32), nop, ret
    CodePage code({}, {0x0F, 0x84, 0x20, 0x00, 0x00, 0x00, 0x90, 0xC3});
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), &trampoline), Status::Ok);
    const auto* t = static_cast<const std::uint8_t*>(trampoline);
    ASSERT_EQ(t[0], 0x0F);
    ASSERT_EQ(t[1], 0x84);
    // The whole 6-byte instruction is moved, so the relocated rel32 is measured from t + 6 and
    // must still reach target + 6 + 0x20.
    EXPECT_EQ(t + 6 + Rel32(t + 2), code.Target() + 6 + 0x20);
    ASSERT_EQ(t[6], 0xE9);
    // Because six bytes were moved, not five, the jump back returns to target + 6 and skips no
    // part of an instruction.
    EXPECT_EQ(t + 11 + Rel32(t + 7), code.Target() + 6);
}

TEST_F(InlineHookTest, BranchMarkerAndRipRelativeMovzxAreMoved)
{
    // endbr64; movzx eax, byte [rip + 0x40]; ret
    CodePage code({}, {0xF3, 0x0F, 0x1E, 0xFA, 0x0F, 0xB6, 0x05, 0x40, 0x00, 0x00, 0x00, 0xC3});
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), &trampoline), Status::Ok);
    const auto* t = static_cast<const std::uint8_t*>(trampoline);
    // The two instructions are 4 + 7 = 11 bytes. The prefix, opcode and ModRM bytes are copied as
    // they are; only the displacement that follows is rewritten.
    EXPECT_EQ(std::vector<std::uint8_t>(t, t + 7), std::vector<std::uint8_t>({0xF3, 0x0F, 0x1E, 0xFA, 0x0F, 0xB6, 0x05}));
    // The rewritten displacement, measured from the end of the moved code (t + 11), reaches target
    // + 11 + 0x40.
    EXPECT_EQ(t + 11 + Rel32(t + 7), code.Target() + 11 + 0x40);
    ASSERT_EQ(t[11], 0xE9);
    EXPECT_EQ(t + 16 + Rel32(t + 12), code.Target() + 11);
}

TEST_F(InlineHookTest, HeapIsNotExecutable)
{
    std::vector<std::uint8_t> data(64, 0x90);
    // The vector's storage is heap memory and not an executable mapping, so Create refuses it
    // before it decodes anything.
    EXPECT_EQ(InlineHook::Create(data.data(), reinterpret_cast<void*>(&Replacement), nullptr), Status::NotExecutable);
}

TEST_F(InlineHookTest, PatchAboveWritesTheJumpAndTheShortJumpBack)
{
    CodePage code({0x90, 0x90, 0x90, 0x90, 0x90}, {0x31, 0xC0, 0xC3, 0x55, 0x48});
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), nullptr), Status::Ok);
    ASSERT_EQ(InlineHook::Enable(code.Target()), Status::Ok);
    // The 5-byte jump goes into the five filler bytes at 59..63, above the 3-byte function.
    EXPECT_EQ(code.At(59)[0], 0xE9);
    EXPECT_EQ(code.At(64)[0], 0xEB);
    // The 2-byte short jump at 64 has displacement 0xF9 (-7): from 66, the end of the short jump,
    // 66 - 7 = 59, which is the long jump above.
    EXPECT_EQ(code.At(64)[1], 0xF9);
    EXPECT_EQ(InlineHook::SetState(code.Target(), false), Status::Ok);
    // Disabling puts back both the filler above and the function's first byte.
    EXPECT_EQ(code.At(59)[0], 0x90);
    EXPECT_EQ(code.At(64)[0], 0x31);
}

// --- a real function of the program ---

__attribute__((noinline)) int Add(int a, int b)
{
    // Because sum is volatile, the addition must go through a real store and load in Add's body.
    volatile int sum = a + b;
    return sum;
}

using AddFn = int (*)(int, int);
AddFn g_original = nullptr;

__attribute__((noinline)) int Replacement(int a, int b)
{
    // Calls the original through the trampoline, so Add(2, 3) gives 105 while the hook is on.
    // g_original must be set before Enable.
    return g_original(a, b) + 100;
}

// The function is reached through a pointer the optimiser cannot see through.
AddFn volatile g_add = &Add;

TEST_F(InlineHookTest, RedirectsCallsTheOriginalAndTogglesWhileThreadsRunIt)
{
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(reinterpret_cast<void*>(&Add), reinterpret_cast<void*>(&Replacement), &trampoline),
              Status::Ok);
    // Assigned before Enable, so Replacement never calls through a null pointer.
    g_original = reinterpret_cast<AddFn>(trampoline);
    EXPECT_EQ(InlineHook::Enable(reinterpret_cast<void*>(&Add)), Status::Ok);
    EXPECT_EQ(InlineHook::Enable(reinterpret_cast<void*>(&Add)), Status::AlreadyEnabled);
    EXPECT_EQ(g_add(2, 3), 105);
    // The trampoline runs the unhooked code even while the hook is on.
    EXPECT_EQ(g_original(2, 3), 5);
    EXPECT_EQ(InlineHook::SetState(reinterpret_cast<void*>(&Add), false), Status::Ok);
    EXPECT_EQ(InlineHook::SetState(reinterpret_cast<void*>(&Add), false), Status::AlreadyDisabled);
    EXPECT_EQ(g_add(2, 3), 5);

    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0}, calls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            while (!stop) {
                const int r = g_add(i, 7);
                // Each result must be i + 7 with the hook off or i + 107 with it on. Anything else
                // means a thread ran a half-changed function.
                if (r != i + 7 && r != i + 107)
                    ++wrong;
                ++calls;
            }
        });
    }
    int toggles = 0;
    // Even toggle counts enable and odd ones disable. The hook starts disabled, so the first call
    // is Ok, and after 1000 calls (the last one, 999, disables) it ends disabled.
    for (; toggles < 1000; ++toggles)
        ASSERT_EQ(InlineHook::SetState(reinterpret_cast<void*>(&Add), toggles % 2 == 0), Status::Ok);
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(calls.load(), 0);
    std::cout << "toggles " << toggles << ", calls while toggling " << calls.load() << std::endl;
}

TEST_F(InlineHookTest, EnableWithoutHookAndCreateTwice)
{
    CodePage code({}, {0x31, 0xC0, 0x90, 0x90, 0x90, 0xC3});
    // NotCreated here shows that the status checks on this fresh page come before any patching.
    EXPECT_EQ(InlineHook::Enable(code.Target()), Status::NotCreated);
    EXPECT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), nullptr), Status::Ok);
    EXPECT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), nullptr), Status::AlreadyCreated);
}

}  // namespace
