/*
 * Tests DTMF detection in WAVE files and the command item that prints what it finds. Each test
 * writes a small RIFF/WAVE file into a per-process temporary directory and hands its path to
 * DetectDtmfInWaveFile. Sample rate, channel count and format (PCM, A-law, mu-law) vary across
 * cases. The expected digits show that only the first channel is searched, and that the special or
 * standard table is chosen by the second argument. Files with a rate below 8000 Hz or a float
 * format throw DtmfWaveError, and a missing file throws the reader's OpenError. ReadDtmfFromFile
 * is driven through string streams, so both its printed text and how much input it read can be
 * checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "NyDsp/DtmfWaveFile.h"
#include "NyDsp/tests/DtmfSignals.h"
#include "Utils/MsWaveReader.h"
#include "pjmedia/alaw_ulaw.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    // The directory is named by process id, so runs in separate processes do not share files; the
    // destructor removes it with everything in it.
    TempDir() : m_path(fs::temp_directory_path() / ("NyDspWave" + std::to_string(::getpid())))
    {
        fs::create_directories(m_path);
    }
    ~TempDir() { fs::remove_all(m_path); }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

// Writes the low 16 bits of v little-endian, low byte first, as RIFF requires.
void Put16(std::string& s, unsigned v)
{
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& s, std::uint32_t v)
{
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A canonical RIFF/WAVE file: "fmt " and "data" chunks.
void WriteWave(const std::string& path, int tag, int channels, std::uint32_t rate, int bits, const std::string& data)
{
    std::string s = "RIFF";
    // The RIFF size counts everything after this field: 4 bytes "WAVE", 24 of the fmt chunk and 8
    // of the data header make 36, plus the data.
    Put32(s, static_cast<std::uint32_t>(36 + data.size()));
    s += "WAVEfmt ";
    Put32(s, 16);
    Put16(s, static_cast<unsigned>(tag));
    Put16(s, static_cast<unsigned>(channels));
    Put32(s, rate);
    // Byte rate = rate × block align; e.g. 16-bit stereo at 8000 Hz gives 8000 × 4 = 32000.
    Put32(s, rate * static_cast<std::uint32_t>(channels * bits / 8));
    Put16(s, static_cast<unsigned>(channels * bits / 8));
    Put16(s, static_cast<unsigned>(bits));
    s += "data";
    Put32(s, static_cast<std::uint32_t>(data.size()));
    s += data;
    std::ofstream(path, std::ios::binary) << s;
}

// 200 ms of the special digit at -10 dBm0 per tone, then 100 ms of silence, made at rate.
std::vector<short> SpecialDigit(char digit, int rate)
{
    int index = 0;
    while (NyDsp::kDtmfDigitMap[index] != digit)
        ++index;
    const double row = NyDsp::kSpecialDtmfTones.rows[index / 4];
    const double col = NyDsp::kSpecialDtmfTones.cols[index % 4];
    const double a = NyDspTest::AmplitudeForDbm0(-10);
    // At 8000 Hz the vector holds 2400 samples, of which the first 1600 carry the tone and the
    // rest stay zero.
    std::vector<short> x(static_cast<std::size_t>(rate * 3 / 10), 0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(rate / 5); ++i) {
        const double t = static_cast<double>(i) / rate;
        // The two tones share amplitude a, so their peaks add up to twice the -10 dBm0 amplitude
        // and still fit in a short.
        x[i] = static_cast<short>(std::lround(a * (std::sin(2 * M_PI * row * t) + std::sin(2 * M_PI * col * t))));
    }
    return x;
}

std::string Pcm16(const std::vector<std::vector<short>>& channels)
{
    std::string data;
    // Interleaves the channels sample by sample; the length comes from the first channel, so every
    // other channel must be at least as long.
    for (std::size_t i = 0; i < channels[0].size(); ++i) {
        for (const std::vector<short>& ch : channels)
            Put16(data, static_cast<unsigned short>(ch[i]));
    }
    return data;
}

// One encoded byte per sample, for the 8-bit A-law and mu-law cases.
std::string Encoded(const std::vector<short>& x, std::uint8_t (*encode)(int))
{
    std::string data;
    for (short s : x)
        data.push_back(static_cast<char>(encode(s)));
    return data;
}

// Adapts the pjmedia encoder to the plain function pointer Encoded takes.
std::uint8_t ALaw(int v)
{
    return pjmedia_linear2alaw(v);
}

std::uint8_t MuLaw(int v)
{
    return pjmedia_linear2ulaw(v);
}

struct WaveCase {
    const char* name;
    int tag;
    int channels;
    std::uint32_t rate;
    int bits;
    // Built only when the test runs, so a case's data is made inside its own test.
    std::function<std::string()> data;
    std::string expected;
};

void PrintTo(const WaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class DetectDtmfInWaveFileTest : public ::testing::TestWithParam<WaveCase> {};

TEST_P(DetectDtmfInWaveFileTest, FindsTheSpecialDigitsOfTheFirstChannel)
{
    const WaveCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("in.wav");
    // The tag follows the WAVE format codes: 1 PCM, 3 float, 6 A-law, 7 mu-law.
    WriteWave(path, c.tag, c.channels, c.rate, c.bits, c.data());
    EXPECT_EQ(NyDsp::DetectDtmfInWaveFile(path, true), c.expected);
}

std::vector<short> Silence(std::size_t n)
{
    return std::vector<short>(n, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DetectDtmfInWaveFileTest,
    ::testing::Values(
        WaveCase{"Pcm8000", 1, 1, 8000, 16, [] { return Pcm16({SpecialDigit('1', 8000)}); }, "1"},
        WaveCase{"Pcm16000EverySecondSample", 1, 1, 16000, 16, [] { return Pcm16({SpecialDigit('1', 16000)}); }, "1"},
        WaveCase{"Pcm48000", 1, 1, 48000, 16, [] { return Pcm16({SpecialDigit('#', 48000)}); }, "#"},
        WaveCase{"NoTone", 1, 1, 8000, 16, [] { return Pcm16({Silence(8000)}); }, ""},
        WaveCase{"StereoFirstChannel", 1, 2, 8000, 16,
                 [] { return Pcm16({SpecialDigit('D', 8000), SpecialDigit('1', 8000)}); }, "D"},
        WaveCase{"StereoSecondChannelIgnored", 1, 2, 8000, 16,
                 [] { return Pcm16({Silence(2400), SpecialDigit('1', 8000)}); }, ""},
        WaveCase{"ALaw", 6, 1, 8000, 8, [] { return Encoded(SpecialDigit('4', 8000), &ALaw); }, "4"},
        WaveCase{"MuLaw", 7, 1, 8000, 8, [] { return Encoded(SpecialDigit('9', 8000), &MuLaw); }, "9"}),
    [](const ::testing::TestParamInfo<WaveCase>& info) { return std::string(info.param.name); });

TEST(DetectDtmfInWaveFile, StandardDigitsWhenAsked)
{
    TempDir dir;
    const std::string path = dir.File("standard.wav");
    std::vector<short> x;
    NyDspTest::AppendDigit(x, '7', false, NyDspTest::AmplitudeForDbm0(-10), 1600);
    NyDspTest::AppendSilence(x, 800);
    WriteWave(path, 1, 1, 8000, 16, Pcm16({x}));
    EXPECT_EQ(NyDsp::DetectDtmfInWaveFile(path, false), "7");
    // The same standard digit gives nothing when the special table is asked for.
    EXPECT_EQ(NyDsp::DetectDtmfInWaveFile(path, true), "");
}

TEST(DetectDtmfInWaveFile, FilesItCannotSearchAreRefused)
{
    TempDir dir;
    const std::string slow = dir.File("slow.wav");
    // 7999 Hz is just below 8000 Hz and must be refused, even for silence.
    WriteWave(slow, 1, 1, 7999, 16, Pcm16({Silence(800)}));
    EXPECT_THROW(NyDsp::DetectDtmfInWaveFile(slow, true), NyDsp::DtmfWaveError);
    const std::string floats = dir.File("float.wav");
    // 3200 zero bytes as 32-bit floats: a valid file whose format the search refuses.
    WriteWave(floats, 3, 1, 8000, 32, std::string(3200, '\0'));
    EXPECT_THROW(NyDsp::DetectDtmfInWaveFile(floats, true), NyDsp::DtmfWaveError);
    EXPECT_THROW(NyDsp::DetectDtmfInWaveFile(dir.File("missing.wav"), true), Utils::MsWaveReader::OpenError);
}

struct ItemCase {
    const char* name;
    std::vector<std::string> params;  // "@" is replaced by the path of a file holding special "1"
    int result;
    std::string out;
};

void PrintTo(const ItemCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadDtmfFromFileTest : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ReadDtmfFromFileTest, PrintsTheDigitsOrWhyNot)
{
    const ItemCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("one.wav");
    WriteWave(path, 1, 1, 8000, 16, Pcm16({SpecialDigit('1', 8000)}));
    Utils::ArgStringList params;
    for (const std::string& p : c.params)
        params.push_back(p == "@" ? path : p == "!" ? dir.File("none.wav") : p);
    std::ostringstream out;
    std::istringstream in("xy");
    EXPECT_EQ(NyDsp::ReadDtmfFromFile(params, out, in), c.result);
    std::string expected = c.out;
    // The expected text also contains "!", replaced by the same path so the message can name the
    // file.
    const std::string::size_type at = expected.find('!');
    if (at != std::string::npos)
        expected.replace(at, 1, dir.File("none.wav"));
    EXPECT_EQ(out.str(), expected);
    // The item waits for one key after the digits, and only then.
    EXPECT_EQ(in.tellg(), c.result == 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Params, ReadDtmfFromFileTest,
    ::testing::Values(ItemCase{"OneFile", {"@"}, 0, "Special dtmf signals detected: 1"},
                      ItemCase{"NoParameter", {}, -1, "Wrong cmd. Expected: ReadDtmfFromFile filename\n"},
                      ItemCase{"TwoParameters", {"@", "@"}, -1, "Wrong cmd. Expected: ReadDtmfFromFile filename\n"},
                      ItemCase{"MissingFile", {"!"}, -1, "Can't read DTMF from '!': OpenError\n"}),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

}  // namespace
