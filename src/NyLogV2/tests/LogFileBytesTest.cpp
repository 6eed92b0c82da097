// The bytes of both log files, record for record, against the way they were always made: the
// plain file as Utils::TextFileWriter writes QString lines, the scrambled file's keystream as the
// standard MT19937 engine gives it.
#include "NyLogV2/Output/LogEncFileOutputV2.h"
#include "NyLogV2/Output/LogFileOutputBase.h"
#include "Platform/WinImpl/Shell.h"
#include "TestSupport.h"
#include "Utils/TextFileWriter.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using NyLogV2Test::MakeTempDir;
using NyLogV2Test::ReadFile;

// Both keystream checks start their engine from this seed. They pass only if the scrambled output
// seeds its generator with the same value.
constexpr std::uint32_t kSeed = 0x6D3C9F47u;

// Builds text from raw code units, including surrogates and values past U+10FFFF that a wide
// literal cannot spell.
std::wstring Units(std::initializer_list<std::uint32_t> units)
{
    std::wstring text;
    for (std::uint32_t u : units) {
        text += static_cast<wchar_t>(u);
    }
    return text;
}

struct TextsCase {
    const char* name;
    std::vector<std::wstring> texts;
};

void PrintTo(const TextsCase& c, std::ostream* os)
{
    *os << c.name;
}

// Cases cover the UTF-8 lengths of one to four bytes, byte order marks, lone and paired
// surrogates, units beyond Unicode, NUL and line breaks. Two long cases sit on either side of
// 16384 units, one of them ending in a high surrogate.
const std::vector<TextsCase>& Cases()
{
    static const std::vector<TextsCase> cases = {
        {"Ascii", {L"09:05:03.007 03/14|main [4242]| [R.Net.Udp] | [Info] |Socket bound", L"second"}},
        {"Empty", {L"", L""}},
        {"LineBreaks", {L"a\nb", L"a\r\nb", L"\n", L"end\r"}},
        {"TwoAndThreeBytes", {L"gr\u00fc\u00dfe \u20ac \u4e2d\u6587", L"\u00e4"}},
        {"FourBytes", {Units({0x1F600, 'x', 0x10FFFF})}},
        {"ByteOrderMarkFirst", {Units({0xFEFF, 'a'}), L"b"}},
        {"ByteOrderMarkInside", {Units({'a', 0xFEFF}), Units({0xFFFE, 0xFFFF})}},
        {"LoneSurrogates", {Units({'a', 0xD800, 'b'}), Units({0xDC00}), Units({0xDBFF})}},
        {"SurrogatePairAsUnits", {Units({0xD83D, 0xDE00, '!'})}},
        {"BeyondUnicode", {Units({0x110000, 'a'}), Units({0xFFFFFFFFu, 'b'}), Units({0xFFFE0000u, 'c', 'd'})}},
        {"Nul", {Units({'a', 0, 'b'})}},
        {"ExoticFirstThenPlain", {Units({0xD800}), L"plain", Units({0xFEFF}), L"again"}},
        {"Long", {std::wstring(20000, L'x') + L"\n" + std::wstring(100, L'y'), std::wstring(16384, L'z')}},
        {"LongEndingInAHighSurrogate", {std::wstring(16385, L'x') + Units({0xD800}), std::wstring(10, L'x') + Units({0xD800})}},
    };
    return cases;
}

class LogFileBytesTest : public ::testing::TestWithParam<TextsCase> {
protected:
    void SetUp() override
    {
        // The hook answers 1 at once, so nothing waits on a message box during a test. TearDown
        // removes it again.
        Platform::detail::SetMessageBoxHookForTest([](const std::string&, const std::string&) { return 1; });
        m_dir = MakeTempDir("logbytes");
    }
    void TearDown() override { Platform::detail::SetMessageBoxHookForTest(nullptr); }

    fs::path m_dir;
};

TEST_P(LogFileBytesTest, PlainFileIsWhatTheTextFileWriterWrites)
{
    const auto res = NyLogV2::CreateLogFileOutput((m_dir / "plain").wstring());
    const fs::path reference = m_dir / "reference.log";
    {
        Utils::TextFileWriter writer(QString::fromStdString(reference.string()), /*append=*/false,
                                     /*flushEachLine=*/true, /*timePrefix=*/false, "UTF-8");
        for (const std::wstring& text : GetParam().texts) {
            res.m_device->Write(text);
            QString line = QString::fromStdWString(text);
            // The reference turns each LF into CR LF and ends each line with a newline, so the
            // plain output must do both for every record.
            line.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
            writer.Write(line, /*newline=*/true);
        }
    }
    // The whole files are compared, so anything the writer puts before the first line must match
    // too.
    EXPECT_EQ(ReadFile(res.m_path), ReadFile(reference));
}

// The scrambled payload: each record's UTF-8 text (a bad unit as U+FFFD) and CR LF, XORed with
// bits 31..24 of consecutive MT19937 outputs.
TEST_P(LogFileBytesTest, ScrambledPayloadIsTheUtf8TextUnderTheMt19937Keystream)
{
    const auto res = NyLogV2::CreateLogEncFileOutput((m_dir / "scrambled").wstring());
    // The scrambled file begins with these eight header bytes, which are not passed through the
    // keystream.
    std::string expected("LOGZ\x20\x10\xAB\x01", 8);
    std::mt19937 generator(kSeed);
    for (const std::wstring& text : GetParam().texts) {
        res.m_device->Write(text);
        // Only a CR LF is added at the end: line breaks inside a scrambled record stay as they
        // are.
        const std::wstring line = text + L"\r\n";
        for (const wchar_t unit : line) {
            std::uint32_t c = static_cast<std::uint32_t>(unit);
            // The same units that BadUnit::Replace writes as U+FFFD.
            if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
                c = 0xFFFD;
            }
            std::string bytes;
            // Standard UTF-8 by code point range; U+00E4, for example, gives 0xC3 0xA4.
            if (c < 0x80) {
                bytes = {static_cast<char>(c)};
            } else if (c < 0x800) {
                bytes = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
            } else if (c < 0x10000) {
                bytes = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (c & 0x3F))};
            } else {
                bytes = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
            }
            for (const char b : bytes) {
                // Each payload byte takes a fresh generator output and uses its top 8 bits.
                expected += static_cast<char>(static_cast<std::uint8_t>(b) ^ (generator() >> 24));
            }
        }
    }
    EXPECT_EQ(ReadFile(res.m_path), expected);
}

// Records written as one group give the bytes of the same records written one by one.
TEST_P(LogFileBytesTest, GroupIsTheBytesOfItsRecordsOneByOne)
{
    using Create = NyLogV2::LogFileOutputResult (*)(const std::wstring&);
    for (const Create create : {&NyLogV2::CreateLogFileOutput, &NyLogV2::CreateLogEncFileOutput}) {
        const auto single = create((m_dir / "single").wstring());
        const auto group = create((m_dir / "group").wstring());
        for (const std::wstring& text : GetParam().texts) {
            single.m_device->Write(text);
        }
        group.m_device->WriteAll(GetParam().texts);
        EXPECT_EQ(ReadFile(group.m_path), ReadFile(single.m_path));
        // The files are removed so that the second factory starts from new files under the same
        // names.
        fs::remove(single.m_path);
        fs::remove(group.m_path);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, LogFileBytesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TextsCase>& info) { return std::string(info.param.name); });

// Chunks of every size from 1 up, across many refills of the generator's state.
TEST(StreamTransformTest, KeystreamIsTheTopByteOfEachMt19937Output)
{
    std::mt19937 generator(kSeed);
    NyLogV2::StreamTransform transform;
    std::size_t total = 0;
    // Chunk sizes grow 1, 2, 3 and so on until 20000 bytes have gone through, far past the
    // engine's 624-word state. Even sizes go through ProcessInPlace and odd ones through
    // BlockProcess, so the two paths must share one keystream position.
    for (std::uint32_t chunk = 1; total < 20000; ++chunk) {
        std::vector<std::uint8_t> bytes(chunk, 0x5A);
        if (chunk % 2 == 0) {
            transform.ProcessInPlace(bytes.data(), bytes.size());
        } else {
            const Utils::ByteArray out = transform.BlockProcess(bytes.data(), chunk);
            bytes.assign(out.Data(), out.Data() + out.Size());
        }
        for (std::uint32_t i = 0; i < chunk; ++i) {
            // ASSERT stops at the first wrong byte, reporting its offset in the whole stream.
            ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(0x5A ^ (generator() >> 24))) << "byte " << total + i;
        }
        total += chunk;
    }
}

}  // namespace
