/*
 * Tests three text-run helpers by exhaustive sweep. Each length from 0 to kMaxLength is tried with
 * one special unit at each position, or with none when at equals length. Each case checks the
 * returned "plain" verdict against a direct rule, checks the copied units, and checks that the
 * slot just past the end, pre-filled with '#', is never written.
 */
#include "NyLogV2/internal/TextRuns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using NyLogV2::detail::CopyWithoutLineBreak;
using NyLogV2::detail::NarrowAscii;
using NyLogV2::detail::WidenAscii;

// Every length up to three blocks and a tail, with one special unit at every position (or none):
// the copy is always whole, and the verdict is the one of a plain scan.
constexpr std::size_t kMaxLength = 56;

std::wstring Text(std::size_t length, std::size_t at, std::uint32_t special)
{
    std::wstring text;
    for (std::size_t i = 0; i < length; ++i) {
        // Letters cycle from 'a' to 'z' (i = 27 gives 'b'), so the only non-letter is the special
        // unit; when at == length no index matches and the text is all letters.
        text += static_cast<wchar_t>(i == at ? special : 'a' + i % 26);
    }
    return text;
}

TEST(TextRunsTest, WidenAsciiCopiesEveryByteAndFindsTheHighOnes)
{
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            std::string text;
            for (std::size_t i = 0; i < length; ++i) {
                // A byte above 0x7F; the expected output reads it as unsigned char, so it must
                // widen to 0xC3 and not to a sign-extended negative value.
                text += static_cast<char>(i == at ? 0xC3 : 'a' + i % 26);
            }
            // One extra element guards against writes beyond the given length.
            std::vector<wchar_t> out(length + 1, L'#');
            const bool plain = WidenAscii(out.data(), text.data(), text.size());
            // The verdict is true only when no high byte was placed, that is when at == length.
            EXPECT_EQ(plain, at == length) << length << " " << at;
            for (std::size_t i = 0; i < length; ++i) {
                ASSERT_EQ(out[i], static_cast<wchar_t>(static_cast<unsigned char>(text[i]))) << length << " " << at;
            }
            EXPECT_EQ(out[length], L'#');
        }
    }
}

TEST(TextRunsTest, NarrowAsciiFindsWideUnitsAndLineFeeds)
{
    for (const std::uint32_t special : {0x80u, 0x0Au, 0xFFFFFFFFu, 0x7Fu}) {
        for (std::size_t length = 0; length <= kMaxLength; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                const std::wstring text = Text(length, at, special);
                const bool hasSpecial = at < length;
                for (const bool noLf : {false, true}) {
                    std::string out(length + 1, '#');
                    const bool plain = NarrowAscii(out.data(), text.data(), text.size(), noLf);
                    // 0x80 and 0xFFFFFFFF always clear the verdict, 0x7F never does, and 0x0A
                    // clears it only when noLf is true.
                    const bool expected = !hasSpecial || special == 0x7F || (special == 0x0A && !noLf);
                    EXPECT_EQ(plain, expected) << special << " " << length << " " << at << " " << noLf;
                    // When the verdict is false the copied units are not checked, only the guard
                    // slot.
                    if (plain) {
                        for (std::size_t i = 0; i < length; ++i) {
                            ASSERT_EQ(out[i], static_cast<char>(text[i])) << length << " " << at;
                        }
                    }
                    EXPECT_EQ(out[length], '#');
                }
            }
        }
    }
}

TEST(TextRunsTest, CopyWithoutLineBreakCopiesAllAndFindsCrAndLf)
{
    for (const std::uint32_t special : {0x0Du, 0x0Au, 0x0Bu, 0x2028u}) {
        for (std::size_t length = 0; length <= kMaxLength; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                const std::wstring text = Text(length, at, special);
                std::vector<wchar_t> out(length + 1, L'#');
                const bool plain = CopyWithoutLineBreak(out.data(), text.data(), text.size());
                // Only 0x0D and 0x0A clear the verdict; 0x0B and 0x2028 count as plain.
                EXPECT_EQ(plain, at == length || (special != 0x0D && special != 0x0A)) << special << " " << length;
                // The copy is whole whatever the verdict.
                EXPECT_EQ(std::wstring(out.data(), length), text);
                EXPECT_EQ(out[length], L'#');
            }
        }
    }
}

}  // namespace
