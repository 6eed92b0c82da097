#include "Utils/MsWaveReader.h"
#include "Utils/MsWaveWriter.h"

#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "ESS/tests/AssertionDeath.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace Utils {

struct MsWaveWriterTestAccess {
    static void SetDataBytes(MsWaveWriter& writer, std::uint64_t bytes) { writer.m_dataBytes = bytes; }
};

}  // namespace Utils

namespace {

using Utils::MsWaveBase;
using Utils::MsWaveReader;
using Utils::MsWaveWriter;
using Format = MsWaveBase::CodecFormat;

// Bytes from hexadecimal digits; blanks separate fields for the reader's eye.
std::string Hex(const std::string& digits)
{
    std::string bytes;
    std::string pair;
    for (char ch : digits) {
        if (ch == ' ')
            continue;
        pair += ch;
        if (pair.size() == 2) {
            bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
            pair.clear();
        }
    }
    return bytes;
}

std::string Le32(std::uint32_t v)
{
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

std::string Chunk(const std::string& id, const std::string& body) { return id + Le32(body.size()) + body; }

std::string Fmt(int tag, int channels, int bits, const std::string& extra = {})
{
    const auto le16 = [](int v) { return std::string{char(v & 0xFF), char((v >> 8) & 0xFF)}; };
    const int align = channels * bits / 8;
    return Chunk("fmt ", le16(tag) + le16(channels) + Le32(8000) + Le32(8000 * align) + le16(align) + le16(bits) +
                             extra);
}

std::string Riff(const std::string& body) { return "RIFF" + Le32(4 + body.size()) + "WAVE" + body; }

class WaveFileTest : public ::testing::Test {
protected:
    QString Path(const char* name = "w.wav") const { return m_dir.filePath(name); }

    std::string ReadAll(const QString& path) const
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    void WriteAll(const std::string& bytes, const QString& path) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }

    QTemporaryDir m_dir;
    const ESS::ExceptionStackTraceScopedDisabler m_noStackTraces;
};

// ---- writer

struct HeaderCase {
    const char* name;
    Format format;
    int channels;
    int rate;
    std::vector<int> samples;
    std::string expected;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class WaveHeaderTest : public WaveFileTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(WaveHeaderTest, FileHoldsHeaderAndSamplesByteForByte)
{
    const HeaderCase& c = GetParam();
    {
        MsWaveWriter writer(Path(), c.format, c.channels, c.rate);
        for (int s : c.samples)
            writer.Add(s);
    }
    EXPECT_EQ(ReadAll(Path()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveHeaderTest,
    ::testing::Values(
        HeaderCase{"EmptyPcmMono16k", Format::Pcm, 1, 16000, {},
                   "RIFF" + Hex("30000000") + "WAVEfmt " + Hex("10000000 0100 0100 803e0000 007d0000 0200 1000") +
                       "fact" + Hex("04000000 00000000") + "data" + Hex("00000000")},
        HeaderCase{"Pcm160SamplesAt16k", Format::Pcm, 1, 16000, std::vector<int>(160, -2),
                   "RIFF" + Hex("70010000") + "WAVEfmt " + Hex("10000000 0100 0100 803e0000 007d0000 0200 1000") +
                       "fact" + Hex("04000000 a0000000") + "data" + Hex("40010000") + Repeat(Hex("feff"), 160)},
        HeaderCase{"PcmKeepsLow16Bits", Format::Pcm, 1, 8000, {0x1234, 0x18000, 32767, -32768},
                   "RIFF" + Hex("38000000") + "WAVEfmt " + Hex("10000000 0100 0100 401f0000 803e0000 0200 1000") +
                       "fact" + Hex("04000000 04000000") + "data" + Hex("08000000 3412 0080 ff7f 0080")},
        HeaderCase{"ALawMono8k", Format::ALaw, 1, 8000, {0x1D5},
                   "RIFF" + Hex("31000000") + "WAVEfmt " + Hex("10000000 0600 0100 401f0000 401f0000 0100 0800") +
                       "fact" + Hex("04000000 01000000") + "data" + Hex("01000000 d5")},
        HeaderCase{"MuLawMono8k", Format::MuLaw, 1, 8000, {0xFF, 0x100},
                   "RIFF" + Hex("32000000") + "WAVEfmt " + Hex("10000000 0700 0100 401f0000 401f0000 0100 0800") +
                       "fact" + Hex("04000000 02000000") + "data" + Hex("02000000 ff00")},
        HeaderCase{"EmptyPcmStereo44k1", Format::Pcm, 2, 44100, {},
                   "RIFF" + Hex("30000000") + "WAVEfmt " + Hex("10000000 0100 0200 44ac0000 10b10200 0400 1000") +
                       "fact" + Hex("04000000 00000000") + "data" + Hex("00000000")}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

struct RefusedWriterCase {
    const char* name;
    Format format;
    int channels;
    int rate;
};

void PrintTo(const RefusedWriterCase& c, std::ostream* os) { *os << c.name; }

class WaveWriterRefusalTest : public WaveFileTest, public ::testing::WithParamInterface<RefusedWriterCase> {};

TEST_P(WaveWriterRefusalTest, BadFormatLeavesTheEmptyFile)
{
    const RefusedWriterCase& c = GetParam();
    try {
        MsWaveWriter writer(Path(), c.format, c.channels, c.rate);
        ADD_FAILURE() << "accepted";
    } catch (const MsWaveBase::BadFormat& e) {
        EXPECT_EQ(e.Message(), L"BadFormat");
    }
    EXPECT_TRUE(QFile::exists(Path()));
    EXPECT_EQ(ReadAll(Path()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveWriterRefusalTest,
    ::testing::Values(RefusedWriterCase{"FormatTag3", Format(3), 1, 8000},
                      RefusedWriterCase{"NoChannels", Format::Pcm, 0, 8000},
                      RefusedWriterCase{"TooManyChannels", Format::Pcm, 65536, 8000},
                      RefusedWriterCase{"NoRate", Format::ALaw, 1, 0},
                      // The byte rate would not fit its 32-bit field.
                      RefusedWriterCase{"ByteRateOver32Bits", Format::Pcm, 2, std::numeric_limits<int>::max()}),
    [](const ::testing::TestParamInfo<RefusedWriterCase>& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, WriterThatCannotOpenRaisesCantOpenFileForWrite)
{
    try {
        MsWaveWriter writer(m_dir.filePath("missing/w.wav"), Format::Pcm, 1, 8000);
        ADD_FAILURE() << "opened";
    } catch (const MsWaveWriter::CantOpenFileForWrite& e) {
        EXPECT_EQ(e.Message(), L"CantOpenFileForWrite");
    }
}

TEST_F(WaveFileTest, DeviceErrorsRaiseIoErrorAtStartAndStayInsideTheDestructor)
{
    auto readOnly = boost::shared_ptr<QBuffer>(new QBuffer);
    readOnly->open(QIODevice::ReadOnly);
    EXPECT_THROW(MsWaveWriter(readOnly, Format::Pcm, 1, 8000), MsWaveWriter::IoError);

    auto buffer = boost::shared_ptr<QBuffer>(new QBuffer);
    buffer->open(QIODevice::WriteOnly);
    {
        MsWaveWriter writer(buffer, Format::Pcm, 1, 8000);
        writer.Add(7);
        // The final header rewrite fails now; the samples written stay.
        buffer->close();
    }
    EXPECT_EQ(buffer->data().size(), 58);
    EXPECT_EQ(buffer->data().mid(44, 8).toStdString(), Hex("00000000") + "data");
}

// The data size is counted in 64 bits: past 2^31 bytes the header still holds the true sizes,
// and at the 32-bit RIFF limit further samples are dropped.
TEST_F(WaveFileTest, SizesPast2GiBAndStopAtTheRiffLimit)
{
    const auto header = [](const QByteArray& bytes) { return bytes.left(56).toStdString(); };
    auto buffer = boost::shared_ptr<QBuffer>(new QBuffer);
    buffer->open(QIODevice::WriteOnly);
    {
        MsWaveWriter writer(buffer, Format::Pcm, 1, 8000);
        Utils::MsWaveWriterTestAccess::SetDataBytes(writer, 0x7FFFFFFEu);
        writer.Add(1);
        writer.Add(2);
    }
    EXPECT_EQ(header(buffer->data()), "RIFF" + Hex("32000080") + "WAVEfmt " +
                                          Hex("10000000 0100 0100 401f0000 803e0000 0200 1000") + "fact" +
                                          Hex("04000000 01000040") + "data" + Hex("02000080"));

    buffer = boost::shared_ptr<QBuffer>(new QBuffer);
    buffer->open(QIODevice::WriteOnly);
    {
        MsWaveWriter writer(buffer, Format::Pcm, 1, 8000);
        Utils::MsWaveWriterTestAccess::SetDataBytes(writer, MsWaveWriter::MaxRiffDataBytes - 3);
        for (int i = 0; i < 3; ++i)
            writer.Add(0x1111 * (i + 1));
    }
    EXPECT_EQ(buffer->data().size(), 58);
    EXPECT_EQ(buffer->data().mid(56).toStdString(), Hex("1111"));
    EXPECT_EQ(header(buffer->data()), "RIFF" + Hex("feffffff") + "WAVEfmt " +
                                          Hex("10000000 0100 0100 401f0000 803e0000 0200 1000") + "fact" +
                                          Hex("04000000 e7ffff7f") + "data" + Hex("ceffffff"));
}

TEST_F(WaveFileTest, AddOnAStereoFileIsAContractFailure)
{
    MsWaveWriter writer(Path(), Format::Pcm, 2, 8000);
    EXPECT_ASSERTION(writer.Add(0), "m_chCount == 1");
}

// ---- reader

struct ReadCase {
    const char* name;
    std::string file;
    int channel;
    std::vector<int> samples;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class WaveReadTest : public WaveFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(WaveReadTest, SamplesOfTheChannel)
{
    const ReadCase& c = GetParam();
    WriteAll(c.file, Path());
    MsWaveReader reader(Path());
    MsWaveReader::Iterator it(reader, c.channel);
    std::vector<int> samples;
    for (; !it.AtEnd(); it.Next())
        samples.push_back(it.Get());
    EXPECT_EQ(samples, c.samples);
    EXPECT_EQ(it.SamplesCount(), int(c.samples.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveReadTest,
    ::testing::Values(
        ReadCase{"Mono16", Riff(Fmt(1, 1, 16) + Chunk("data", Hex("0100 ff7f 0080 ffff"))), 0, {1, 32767, -32768, -1}},
        ReadCase{"ListAfterFmtSkipped", Riff(Fmt(1, 1, 16) + Chunk("LIST", "odd") + Chunk("data", Hex("0200"))), 0, {2}},
        ReadCase{"LastDataChunkWins", Riff(Fmt(1, 1, 16) + Chunk("data", Hex("0100")) + Chunk("data", Hex("0300 0400"))),
                 0, {3, 4}},
        ReadCase{"StereoChannel0", Riff(Fmt(1, 2, 16) + Chunk("data", Hex("0100 0080 0200 ff7f"))), 0, {1, 2}},
        ReadCase{"StereoChannel1", Riff(Fmt(1, 2, 16) + Chunk("data", Hex("0100 0080 0200 ff7f"))), 1, {-32768, 32767}},
        ReadCase{"EightBitIsSigned", Riff(Fmt(1, 1, 8) + Chunk("data", Hex("80 7f 01 ff"))), 0, {-128, 127, 1, -1}},
        ReadCase{"TwentyFourBit", Riff(Fmt(1, 1, 24) + Chunk("data", Hex("ffffff ffff7f 000080"))), 0,
                 {-1, 8388607, -8388608}},
        ReadCase{"ThirtyTwoBit", Riff(Fmt(3, 1, 32) + Chunk("data", Hex("00000080 ffffff7f"))), 0,
                 {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}},
        ReadCase{"FmtExtensionSkipped", Riff(Fmt(6, 1, 8, Hex("0000")) + Chunk("data", Hex("d5"))), 0, {-43}},
        ReadCase{"TrailingPartialFrameLeftOut", Riff(Fmt(1, 2, 16) + Chunk("data", Hex("0100 0200 0300"))), 1, {2}},
        // Bytes after the end the RIFF size gives are not chunks.
        ReadCase{"TailPastRiffSizeIgnored", Riff(Fmt(1, 1, 16) + Chunk("data", Hex("0500"))) + "junk", 0, {5}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    std::string file;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::string WithRiffSize(std::string file, std::uint32_t size) { return file.replace(4, 4, Le32(size)); }

class WaveRefusalTest : public WaveFileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WaveRefusalTest, RaisesBadFormat)
{
    WriteAll(GetParam().file, Path());
    try {
        MsWaveReader reader(Path());
        ADD_FAILURE() << "accepted";
    } catch (const MsWaveBase::BadFormat& e) {
        EXPECT_EQ(e.Message(), L"BadFormat");
    }
}

const std::string g_data = Chunk("data", Hex("0100"));

INSTANTIATE_TEST_SUITE_P(
    Cases, WaveRefusalTest,
    ::testing::Values(
        RefusedCase{"EmptyFile", ""}, RefusedCase{"ShortFile", "RIF"},
        RefusedCase{"NotRiff", "RIFX" + Riff(Fmt(1, 1, 16) + g_data).substr(4)},
        RefusedCase{"NotWave", Riff(Fmt(1, 1, 16) + g_data).replace(8, 4, "AVI ")},
        RefusedCase{"ListBeforeFmt", Riff(Chunk("LIST", "abcd") + Fmt(1, 1, 16) + g_data)},
        RefusedCase{"FmtShorterThan16", Riff(Chunk("fmt ", std::string(14, '\1')) + g_data)},
        RefusedCase{"FmtRunsPastEnd", Riff("fmt " + Le32(16) + Hex("0100 0100 401f"))},
        RefusedCase{"FmtExtensionPastEnd", Riff("fmt " + Le32(0xFFFFFFF0) + Fmt(1, 1, 16).substr(8) + g_data)},
        RefusedCase{"FormatTagZero", Riff(Fmt(0, 1, 16) + g_data)},
        RefusedCase{"NoChannels", Riff(Fmt(1, 0, 16) + g_data)},
        RefusedCase{"NoBits", Riff(Fmt(1, 1, 0) + g_data)}, RefusedCase{"TwelveBits", Riff(Fmt(1, 1, 12) + g_data)},
        RefusedCase{"FortyBits", Riff(Fmt(1, 1, 40) + Chunk("data", std::string(5, '\1')))},
        RefusedCase{"NoDataChunk", Riff(Fmt(1, 1, 16) + Chunk("LIST", "ab"))},
        RefusedCase{"EmptyDataChunk", Riff(Fmt(1, 1, 16) + Chunk("data", ""))},
        RefusedCase{"ChunkOfSizeZero", Riff(Fmt(1, 1, 16) + Chunk("LIST", "") + g_data)},
        RefusedCase{"ChunkOf2GiB", Riff(Fmt(1, 1, 16) + "LIST" + Le32(0x80000000u) + g_data)},
        RefusedCase{"ChunkPastEnd", Riff(Fmt(1, 1, 16) + "data" + Le32(100) + Hex("0100"))},
        RefusedCase{"RiffSizePromisesMoreChunks", WithRiffSize(Riff(Fmt(1, 1, 16) + g_data), 200)},
        RefusedCase{"RiffSizeHoldsNoChunks", WithRiffSize(Riff(Fmt(1, 1, 16) + g_data), 4)},
        RefusedCase{"RiffSizeOf4GiB", WithRiffSize(Riff(Fmt(1, 1, 16) + g_data), 0xFFFFFFFFu)},
        // A writer that never finished leaves a header that covers no samples.
        RefusedCase{"UnfinishedWriterHeader", "RIFF" + Hex("30000000") + "WAVEfmt " +
                                                  Hex("10000000 0100 0100 401f0000 803e0000 0200 1000") + "fact" +
                                                  Hex("04000000 00000000") + "data" + Hex("00000000 0100 0200")}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, ReaderThatCannotOpenRaisesOpenError)
{
    for (const QString& path : {Path("missing.wav"), m_dir.path()}) {
        try {
            MsWaveReader reader(path);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const MsWaveReader::OpenError& e) {
            EXPECT_EQ(e.Message(), L"OpenError");
        }
    }
}

TEST_F(WaveFileTest, ReaderReadsWhatTheWriterWrote)
{
    std::vector<int> written;
    {
        MsWaveWriter writer(Path(), Format::Pcm, 1, 16000);
        for (int i = 0; i < 480; ++i) {
            written.push_back((i * 1237) % 65536 - 32768);
            writer.Add(written.back());
        }
    }
    MsWaveReader reader(Path());
    const MsWaveReader::FmtChunk& fmt = reader.Format();
    EXPECT_EQ(fmt.Format, 1);
    EXPECT_EQ(fmt.Channels, 1);
    EXPECT_EQ(fmt.SampleRate, 16000u);
    EXPECT_EQ(fmt.ByteRate, 32000u);
    EXPECT_EQ(fmt.BlockAlign, 2);
    EXPECT_EQ(fmt.BitsPerSample, 16);
    std::vector<int> read;
    for (MsWaveReader::Iterator it(reader, 0); !it.AtEnd(); it.Next())
        read.push_back(it.Get());
    EXPECT_EQ(read, written);
}

TEST_F(WaveFileTest, ReaderContracts)
{
    WriteAll(Riff(Fmt(1, 2, 16) + g_data + g_data), Path());
    EXPECT_ASSERTION(
        {
            MsWaveReader reader(Path());
            MsWaveReader::Iterator it(reader, 2);
        },
        "channel >= 0 && channel < fmt.Channels");
    EXPECT_ASSERTION(
        {
            auto* reader = new MsWaveReader(Path());
            MsWaveReader::Iterator it(*reader, 0);
            delete reader;
        },
        "m_iteratorUsageCount == 0");
}

}  // namespace
