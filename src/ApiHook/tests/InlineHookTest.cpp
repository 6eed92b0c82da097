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

__attribute__((noinline)) int Replacement(int a, int b);

// Code bytes in an executable page of their own: [0, 64) above the target, the target at 64.
class CodePage {
public:
    explicit CodePage(const std::vector<std::uint8_t>& above, const std::vector<std::uint8_t>& code)
    {
        // Near the program's code, so that a jump reaches the replacement.
        const auto near = reinterpret_cast<std::uintptr_t>(&Replacement) & ~std::uintptr_t(4095);
        for (std::uintptr_t step = 1; m_page == nullptr && step < 4096; ++step) {
            void* p = ::mmap(reinterpret_cast<void*>(near + step * 1024 * 1024), 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (p != MAP_FAILED)
                m_page = static_cast<std::uint8_t*>(p);
        }
        std::memset(m_page, 0xCC, 4096);
        if (!above.empty())
            std::memcpy(m_page + 64 - above.size(), above.data(), above.size());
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

std::int32_t Rel32(const std::uint8_t* at)
{
    std::int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

class InlineHookTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(InlineHook::Init(), Status::NotInitialized); }
};

TEST(InlineHookInitTest, OperationsBeforeInitAndInitTwice)
{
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
    EXPECT_EQ(t + 5 + Rel32(t + 1), code.Target() + 0x15);
    ASSERT_EQ(t[5], 0xE9);
    EXPECT_EQ(t + 10 + Rel32(t + 6), code.Target() + 5);
}

TEST_F(InlineHookTest, ShortJumpInsideIsCopied)
{
    // jmp +0 (to the third byte), nop x3, then more code
    CodePage code({}, {0xEB, 0x00, 0x90, 0x90, 0x90, 0x31, 0xC0, 0xC3});
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), &trampoline), Status::Ok);
    const auto* t = static_cast<const std::uint8_t*>(trampoline);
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
    EXPECT_EQ(t + 7 + Rel32(t + 3), code.Target() + 7 + 0x20);
    EXPECT_EQ(t[7], 0xE9);
}

struct RefusedCase {
    const char* m_name;
    std::vector<std::uint8_t> m_above;
    std::vector<std::uint8_t> m_code;
    Status m_status;
};

class InlineHookCreateTest : public InlineHookTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(InlineHookCreateTest, Outcome)
{
    CodePage code(GetParam().m_above, GetParam().m_code);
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

TEST_F(InlineHookTest, HeapIsNotExecutable)
{
    std::vector<std::uint8_t> data(64, 0x90);
    EXPECT_EQ(InlineHook::Create(data.data(), reinterpret_cast<void*>(&Replacement), nullptr), Status::NotExecutable);
}

TEST_F(InlineHookTest, PatchAboveWritesTheJumpAndTheShortJumpBack)
{
    CodePage code({0x90, 0x90, 0x90, 0x90, 0x90}, {0x31, 0xC0, 0xC3, 0x55, 0x48});
    ASSERT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), nullptr), Status::Ok);
    ASSERT_EQ(InlineHook::Enable(code.Target()), Status::Ok);
    EXPECT_EQ(code.At(59)[0], 0xE9);
    EXPECT_EQ(code.At(64)[0], 0xEB);
    EXPECT_EQ(code.At(64)[1], 0xF9);
    EXPECT_EQ(InlineHook::SetState(code.Target(), false), Status::Ok);
    EXPECT_EQ(code.At(59)[0], 0x90);
    EXPECT_EQ(code.At(64)[0], 0x31);
}

// --- a real function of the program ---

__attribute__((noinline)) int Add(int a, int b)
{
    volatile int sum = a + b;
    return sum;
}

using AddFn = int (*)(int, int);
AddFn g_original = nullptr;

__attribute__((noinline)) int Replacement(int a, int b)
{
    return g_original(a, b) + 100;
}

// The function is reached through a pointer the optimiser cannot see through.
AddFn volatile g_add = &Add;

TEST_F(InlineHookTest, RedirectsCallsTheOriginalAndTogglesWhileThreadsRunIt)
{
    void* trampoline = nullptr;
    ASSERT_EQ(InlineHook::Create(reinterpret_cast<void*>(&Add), reinterpret_cast<void*>(&Replacement), &trampoline),
              Status::Ok);
    g_original = reinterpret_cast<AddFn>(trampoline);
    EXPECT_EQ(InlineHook::Enable(reinterpret_cast<void*>(&Add)), Status::Ok);
    EXPECT_EQ(InlineHook::Enable(reinterpret_cast<void*>(&Add)), Status::AlreadyEnabled);
    EXPECT_EQ(g_add(2, 3), 105);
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
                if (r != i + 7 && r != i + 107)
                    ++wrong;
                ++calls;
            }
        });
    }
    int toggles = 0;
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
    EXPECT_EQ(InlineHook::Enable(code.Target()), Status::NotCreated);
    EXPECT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), nullptr), Status::Ok);
    EXPECT_EQ(InlineHook::Create(code.Target(), reinterpret_cast<void*>(&Replacement), nullptr), Status::AlreadyCreated);
}

}  // namespace
