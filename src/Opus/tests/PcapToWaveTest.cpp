/*
 * Runs PcapToWave::Run end to end inside a temporary folder. The helpers encode a 1 kHz tone with
 * libopus, wrap each payload in an RTP header, optionally with CSRC, extension and padding, and
 * write the packets as hex blocks. The fixture writes that text to dump.txt, runs the tool, and
 * reads dump.txt.wav back as raw bytes or samples. The cases check the usage line, the header-only
 * wave file, the decoded tone and statistics, the removal of header extras, the error line and
 * partial wave file for bad input, and missing input or an output that cannot be written.
 */
#include "Opus/PcapToWave.h"
#include "Utils/MsWaveReader.h"

#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "StreamTestAudio.h"

#include <opus/opus.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
namespace Tool = Opus::PcapToWave;

const std::string kUsage = "Usage: Softphone.exe /entry PcapToWave <file_name>\n";

// 20 ms packets of a 1 kHz tone at -10 dBFS peak, from libopus at 16 kHz and 16 kbit/s.
std::vector<Bytes> TonePackets(int count)
{
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &err);
    // Packets of about 40 bytes: room to pad them to the sizes a test wants.
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(16000));
    std::vector<Bytes> packets;
    std::vector<short> pcm(320);
    for (int k = 0; k < count; ++k) {
        // An amplitude of 10362 is a peak 10 dB below 32767, since 32767 / 10^0.5 ≈ 10362.
        for (int i = 0; i < 320; ++i)
            pcm[i] = static_cast<short>(std::lround(10362 * std::sin(2 * M_PI * 1000 * (k * 320 + i) / 16000.0)));
        Bytes packet(1500);
        const int n = opus_encode(enc, pcm.data(), 320, packet.data(), 1500);
        // A failed encode leaves an empty packet.
        packet.resize(n > 0 ? static_cast<std::size_t>(n) : 0u);
        packets.push_back(packet);
    }
    opus_encoder_destroy(enc);
    return packets;
}

// What Rtp adds around the payload: the number of CSRC entries, the extension length in 32-bit
// words, and the padding byte count including the final count byte.
struct RtpExtras {
    int m_csrcs = 0;
    int m_extensionWords = -1;  // -1: no extension
    int m_padding = 0;
};

// Builds version 2 (0x80) with the P and X bits and the CSRC count, payload type 104, the
// big-endian sequence number, a timestamp of seq * 320 (20 ms at 16 kHz), and a fixed SSRC.
// Padding of 3 appends 0, 0, 3.
Bytes Rtp(const Bytes& payload, int seq, const RtpExtras& x = {})
{
    const unsigned ts = static_cast<unsigned>(seq) * 320;
    Bytes p = {static_cast<unsigned char>(0x80 | (x.m_padding ? 0x20 : 0) | (x.m_extensionWords >= 0 ? 0x10 : 0) |
                                          x.m_csrcs),
               104,
               static_cast<unsigned char>(seq >> 8),
               static_cast<unsigned char>(seq),
               static_cast<unsigned char>(ts >> 24),
               static_cast<unsigned char>(ts >> 16),
               static_cast<unsigned char>(ts >> 8),
               static_cast<unsigned char>(ts),
               0x12, 0x34, 0x56, 0x78};
    for (int i = 0; i < 4 * x.m_csrcs; ++i)
        p.push_back(0xC0);
    if (x.m_extensionWords >= 0) {
        p.insert(p.end(), {0xBE, 0xDE, 0, static_cast<unsigned char>(x.m_extensionWords)});
        p.insert(p.end(), 4u * x.m_extensionWords, 0xEE);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    if (x.m_padding) {
        p.insert(p.end(), static_cast<std::size_t>(x.m_padding - 1), 0);
        p.push_back(static_cast<unsigned char>(x.m_padding));
    }
    return p;
}

// One block per packet, "0x" and two digits per byte, with text between the blocks.
std::string Dump(const std::vector<Bytes>& packets)
{
    // Writes a label such as "packet 0: " before each "{" so the tool sees text between the
    // blocks. Each byte is written as "0x%02x, " with lower-case digits.
    std::string text;
    for (std::size_t k = 0; k < packets.size(); ++k) {
        text += "packet " + std::to_string(k) + ": {";
        for (unsigned char b : packets[k]) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "0x%02x, ", b);
            text += hex;
        }
        text += "}\n";
    }
    return text;
}

// Each test gets a fresh temporary folder holding dump.txt as input and dump.txt.wav as output.
class PcapToWaveTest : public ::testing::Test {
protected:
    std::string Input() const { return m_dir.filePath("dump.txt").toStdString(); }
    std::string Output() const { return Input() + ".wav"; }

    void WriteInput(const std::string& text) const
    {
        QFile file(QString::fromStdString(Input()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
    }

    int RunOn(const std::string& text)
    {
        WriteInput(text);
        // The streams are cleared so that each RunOn reads only its own run's output.
        m_out.str({});
        m_err.str({});
        return Tool::Run({Input()}, m_out, m_err);
    }

    QByteArray OutputBytes() const
    {
        QFile file(QString::fromStdString(Output()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    StreamTest::Samples OutputSamples() const
    {
        Utils::MsWaveReader reader(QString::fromStdString(Output()));
        EXPECT_EQ(reader.Format().SampleRate, 16000u);
        StreamTest::Samples samples;
        for (Utils::MsWaveReader::Iterator it(reader, 0); !it.AtEnd(); it.Next())
            samples.push_back(static_cast<std::int16_t>(it.Get()));
        return samples;
    }

    QTemporaryDir m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
    const ESS::ExceptionStackTraceScopedDisabler m_noStackTraces;
};

// Zero parameters or two parameters give -1 and the usage line on out. Nothing appears on err, and
// no file is created in the folder.
TEST_F(PcapToWaveTest, WrongParameterCountPrintsUsage)
{
    for (const std::vector<std::string>& params : {std::vector<std::string>{}, {Input(), "x"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(Tool::Run(params, out, err), -1);
        EXPECT_EQ(out.str(), kUsage);
        EXPECT_EQ(err.str(), "");
    }
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

// With no blocks, the file is a 56-byte header only, and its last eight bytes are the data chunk's
// header with a size of 0.
TEST_F(PcapToWaveTest, NoBlocksGiveAnEmptyWaveFile)
{
    EXPECT_EQ(RunOn("no packets here\n"), 0);
    EXPECT_EQ(m_out.str(), "Stats:\nPayload: (empty)\nSamples: (empty)\n");
    const QByteArray wav = OutputBytes();
    ASSERT_EQ(wav.size(), 56);
    EXPECT_EQ(wav.mid(48).toHex().toStdString(), "6461746100000000");
}

// 50 packets of 320 samples make 16000 samples, one second. The first 1600 samples, 100 ms, are
// dropped before measuring. A sine with a -10 dBFS peak has an RMS of about -13.01 dB, 3.01 dB
// lower. Each statistics line ends in a space before the newline.
TEST_F(PcapToWaveTest, PacketsBecomeTheToneInTheWaveFile)
{
    std::vector<Bytes> packets;
    int seq = 0;
    for (const Bytes& payload : TonePackets(50))
        packets.push_back(Rtp(payload, seq++));
    EXPECT_EQ(RunOn(Dump(packets)), 0);
    const StreamTest::Samples samples = OutputSamples();
    ASSERT_EQ(samples.size(), 16000u);
    const StreamTest::Samples settled(samples.begin() + 1600, samples.end());
    EXPECT_NEAR(StreamTest::ZeroCrossingHz(settled, 16000), 1000, 5);
    EXPECT_GT(StreamTest::ToneShare(settled, 1000, 16000), 0.95);
    EXPECT_NEAR(StreamTest::RmsDb(settled), -13.01, 1.0);
    const std::string samplesLine = "Samples: avg = 320 min = 320 max = 320 count = 50 \n";
    ASSERT_GE(m_out.str().size(), samplesLine.size());
    EXPECT_EQ(m_out.str().substr(m_out.str().size() - samplesLine.size()), samplesLine);
}

// One tone payload is padded with opus_packet_pad to 60 and then 62 bytes, so the payload line
// reads avg 61, min 60, max 62, while each still decodes to 320 samples.
TEST_F(PcapToWaveTest, StatisticsOfPayloadsAndSamples)
{
    std::vector<Bytes> packets;
    for (int size : {60, 62}) {
        Bytes payload = TonePackets(1).front();
        const auto length = static_cast<opus_int32>(payload.size());
        payload.resize(static_cast<std::size_t>(size));
        ASSERT_EQ(opus_packet_pad(payload.data(), length, size), OPUS_OK);
        packets.push_back(Rtp(payload, size));
    }
    EXPECT_EQ(RunOn(Dump(packets)), 0);
    EXPECT_EQ(m_out.str(), "Stats:\n"
                           "Payload: avg = 61 min = 60 max = 62 count = 2 \n"
                           "Samples: avg = 320 min = 320 max = 320 count = 2 \n");
}

// A CSRC list, header extension and padding belong to RTP: the audio is the same without them.
TEST_F(PcapToWaveTest, RtpHeaderExtrasAreSkipped)
{
    // Packet k gets k % 3 CSRCs, an extension of k % 4 words when k is odd, and 1 + k padding
    // bytes unless k is a multiple of 5. For example, k = 3 gives no CSRC, 3 extension words and 4
    // padding bytes. Both runs must write identical files of 56 + 10 * 640 bytes, that is 320
    // two-byte samples per packet.
    const std::vector<Bytes> payloads = TonePackets(10);
    std::vector<Bytes> plain, extras;
    for (int k = 0; k < 10; ++k) {
        plain.push_back(Rtp(payloads[k], k));
        extras.push_back(Rtp(payloads[k], k, RtpExtras{k % 3, k % 2 ? k % 4 : -1, k % 5 ? 1 + k : 0}));
    }
    ASSERT_EQ(RunOn(Dump(plain)), 0);
    const QByteArray expected = OutputBytes();
    ASSERT_EQ(RunOn(Dump(extras)), 0) << m_err.str();
    EXPECT_EQ(OutputBytes(), expected);
    EXPECT_EQ(expected.size(), 56 + 10 * 640);
}

// One unusable input: the text, the start of the line the tool writes to err, and how many samples
// the wave file must hold, or -1 when no file may exist.
struct BadInputCase {
    const char* name;
    std::string text;
    const char* error;  // the start of the line on err
    int waveSamples;    // -1: no wave file
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class PcapToWaveBadInput : public PcapToWaveTest, public ::testing::WithParamInterface<BadInputCase> {};

// Input the tool cannot take: the reason, result 1, and a wave file (when decoding had begun)
// whose header covers the samples of the packets before the fault.
TEST_P(PcapToWaveBadInput, ReasonAndACompleteWaveFile)
{
    const BadInputCase& c = GetParam();
    EXPECT_EQ(RunOn(c.text), 1);
    EXPECT_EQ(m_err.str().substr(0, std::string(c.error).size()), c.error) << m_err.str();
    EXPECT_EQ(m_err.str().back(), '\n');
    if (c.waveSamples < 0) {
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Output())));
        return;
    }
    const QByteArray wav = OutputBytes();
    ASSERT_EQ(wav.size(), 56 + 2 * c.waveSamples);
    // The low two bytes, little-endian, of the data chunk's size give the byte count of samples
    // written before the fault.
    const auto dataBytes = static_cast<unsigned char>(wav[52]) | static_cast<unsigned char>(wav[53]) << 8;
    EXPECT_EQ(dataBytes, 2 * c.waveSamples);
}

// One good tone payload, and its dump as a single RTP packet with sequence number 1, to place good
// packets before a bad one.
const Bytes g_good = TonePackets(1).front();
const std::string g_goodBlock = Dump({Rtp(g_good, 1)});

// Sets the low bit of the TOC byte and repeats every byte after it, giving a packet that parses
// into two frames.
Bytes TwoFrames()
{
    Bytes p = {static_cast<unsigned char>(g_good[0] | 1)};
    p.insert(p.end(), g_good.begin() + 1, g_good.end());
    p.insert(p.end(), g_good.begin() + 1, g_good.end());
    return p;
}

// A fault after one good packet leaves 320 samples in the file, and a fault after two good packets
// leaves 640. Faults found while reading the text leave no file at all. "0X" is not read as a
// byte, so that block parses to nothing. "0x1," fails the hex conversion.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcapToWaveBadInput,
    ::testing::Values(
        BadInputCase{"UnclosedBlock", g_goodBlock + "{0x80, 0x68", "iEnd >= 0", -1},
        BadInputCase{"CloseBeforeOpen", "} {0x80}", "iEnd > i", -1},
        BadInputCase{"EmptyBlock", "{ }", "!arr.isEmpty()", -1},
        BadInputCase{"UpperCaseXIsNotAByte", "{0XFF, 0X00}", "!arr.isEmpty()", -1},
        BadInputCase{"SingleDigitBeforeASeparator", "{0x1, 0x02}", "ok", -1},
        BadInputCase{"ShortPacket", g_goodBlock + Dump({Bytes(11, 0x80)}), "pack.size() >= c_headerSize", 320},
        BadInputCase{"EmptyPayload", Dump({Rtp({}, 1)}), "!arr.isEmpty()", 0},
        BadInputCase{"CsrcListPastThePacket", Dump({Bytes{0x8F, 104, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4}}),
                     "CSRC list past the packet", 0},
        BadInputCase{"ExtensionPastThePacket", Dump({Bytes{0x90, 104, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 1}}),
                     "header extension past the packet", 0},
        BadInputCase{"PaddingPastThePayload", Dump({Bytes{0xA0, 104, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x08, 0x20}}),
                     "padding past the payload", 0},
        BadInputCase{"NotOpus", g_goodBlock + g_goodBlock + Dump({Rtp({0x03, 0x00}, 3)}),
                     "UResult<Opus::Error>: OPUS_INVALID_PACKET for method 'opus_packet_parse'", 640},
        BadInputCase{"TwoFramesInAPacket", g_goodBlock + Dump({Rtp(TwoFrames(), 2)}), "parseRes.m_frames.size() == 1",
                     320}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// With no input file, the tool writes "fRes" to err, returns 1, and creates no wave file.
TEST_F(PcapToWaveTest, MissingInputFile)
{
    std::ostringstream out, err;
    EXPECT_EQ(Tool::Run({Input()}, out, err), 1);
    EXPECT_EQ(err.str(), "fRes\n");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Output())));
}

}  // namespace

namespace {

TEST_F(PcapToWaveTest, OutputThatCannotBeWritten)
{
    // A folder with the output's name makes opening the output for writing fail.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Output())));
    EXPECT_EQ(RunOn(g_goodBlock), 1);
    EXPECT_EQ(m_err.str(), "CantOpenFileForWrite\n");
}

}  // namespace
