#include "Opus/PcapToWave.h"

#include <QFile>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "NyDsp/RawFrame.h"
#include "Opus/Decoder.h"
#include "Opus/Parse.h"
#include "Utils/MsWaveWriter.h"
#include "Utils/StatisticElement.h"
#include "Utils/TextEncodings.h"

namespace Opus {

namespace PcapToWave {

namespace {

// Every input problem becomes an InputError, which Run turns into exit code 1.
[[noreturn]] void Fail(const std::wstring& text)
{
    ESS_THROW(InputError, text);
}

void Check(bool condition, const wchar_t* text)
{
    if (!condition)
        Fail(text);
}

void CheckResult(const Result& result)
{
    if (!result.IsOk())
        Fail(result.Err().Description());
}

// Reads width bytes from offset, most significant first: 0x12 0x34 gives 0x1234.
std::uint32_t BigEndian(const QByteArray& bytes, int offset, int width)
{
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

int HexDigit(QChar ch)
{
    const char c = ch.toLatin1();
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

using Statistic = Utils::StatisticElement<int, std::int64_t, unsigned>;

constexpr unsigned kStatFields = Statistic::kAverage | Statistic::kMin | Statistic::kMax | Statistic::kCount;

}  // namespace

RtpPacket::RtpPacket(const QByteArray& pack)
{
    Check(pack.size() >= c_headerSize, L"pack.size() >= c_headerSize");
    m_vpxcc = static_cast<std::uint8_t>(pack[0]);
    m_mpt = static_cast<std::uint8_t>(pack[1]);
    m_seq = static_cast<std::uint16_t>(BigEndian(pack, 2, 2));
    m_timestamp = BigEndian(pack, 4, 4);
    m_ssrc = BigEndian(pack, 8, 4);
    // The CSRC list, header extension and padding are RTP's, not the codec's (RFC 3550 5.1, 5.3.1).
    int begin = c_headerSize + 4 * (m_vpxcc & 0x0F);
    Check(pack.size() >= begin, L"CSRC list past the packet");
    if ((m_vpxcc & 0x10) != 0) {
        Check(pack.size() >= begin + 4, L"header extension past the packet");
        // The extension's length field, in its third and fourth bytes, counts 32-bit words after
        // the extension's own 4-byte header.
        begin += 4 + 4 * static_cast<int>(BigEndian(pack, begin + 2, 2));
        Check(pack.size() >= begin, L"header extension past the packet");
    }
    int end = pack.size();
    if ((m_vpxcc & 0x20) != 0) {
        // With the padding bit set, the last byte gives the padding length. That length must be at
        // least 1 and fit inside the payload.
        const int padding = end > begin ? static_cast<std::uint8_t>(pack[end - 1]) : 0;
        Check(padding > 0 && padding <= end - begin, L"padding past the payload");
        end -= padding;
    }
    m_payload = pack.mid(begin, end - begin);
}

QList<QByteArray> CFileLoad::Load(const QString& fileName)
{
    QFile file(fileName);
    // Only brace sections are read; any text outside them is ignored.
    Check(file.open(QIODevice::ReadOnly), L"fRes");
    const QString text = QString::fromLatin1(file.readAll());
    QList<QByteArray> packets;
    int i = 0;
    for (;;) {
        const int start = text.indexOf(QLatin1Char('{'), i);
        if (start < 0)
            break;
        const int end = text.indexOf(QLatin1Char('}'), i);
        Check(end >= 0, L"iEnd >= 0");
        Check(end > start, L"iEnd > i");
        const QByteArray arr = ParseHexArray(text.mid(start + 1, end - start - 1));
        Check(!arr.isEmpty(), L"!arr.isEmpty()");
        packets.append(arr);
        // The next search resumes after the closing brace.
        i = end + 1;
    }
    return packets;
}

QByteArray CFileLoad::ParseHexArray(const QString& text)
{
    QByteArray bytes;
    // Each "0x" contributes the two characters after it as one byte, so "0x7f, 0x0a" gives 7f then
    // 0a. The next search starts four characters on, past those digits.
    for (int pos = text.indexOf(QLatin1String("0x")); pos >= 0; pos = text.indexOf(QLatin1String("0x"), pos + 4)) {
        const QString digits = text.mid(pos + 2, 2);
        int value = 0;
        // An empty tail after the last "0x" fails the check.
        bool ok = !digits.isEmpty();
        for (QChar ch : digits) {
            const int digit = HexDigit(ch);
            ok = ok && digit >= 0;
            value = value * 16 + digit;
        }
        Check(ok, L"ok");
        bytes.append(static_cast<char>(value));
    }
    return bytes;
}

// Each packet is decoded on its own into mono 16-bit PCM and appended to the WAV file in list
// order.
void DecodeOpus::Decode(const QList<QByteArray>& packets, int sampleRate, const QString& outName, std::ostream& out)
{
    ESS_ASSERT(sampleRate > 0);
    Utils::MsWaveWriter writer(outName, Utils::MsWaveBase::CodecFormat::Pcm, 1, sampleRate);
    Decoder decoder(static_cast<unsigned>(sampleRate), 1);
    Statistic payloadStat;
    Statistic samplesStat;
    std::vector<short> samples;
    for (const QByteArray& bytes : packets) {
        const RtpPacket packet(bytes);
        DecodeBuff(decoder, packet.m_payload, samples);
        payloadStat.Add(packet.m_payload.size());
        samplesStat.Add(static_cast<int>(samples.size()));
        for (short s : samples)
            writer.Add(s);
    }
    out << "Stats:\n"
        << "Payload: " << payloadStat.ToString(kStatFields) << "\n"
        << "Samples: " << samplesStat.ToString(kStatFields) << "\n";
}

void DecodeOpus::DecodeBuff(Decoder& decoder, const QByteArray& payload, std::vector<short>& samples)
{
    Check(!payload.isEmpty(), L"!arr.isEmpty()");
    const auto* data = reinterpret_cast<const unsigned char*>(payload.constData());
    const auto length = static_cast<unsigned>(payload.size());
    ParseResult parseRes;
    CheckResult(Parse(data, length, parseRes));
    // Only payloads that hold a single frame are accepted.
    Check(parseRes.m_frames.size() == 1, L"parseRes.m_frames.size() == 1");
    // Gives each decode room for 4096 samples, then shrinks the vector to the count decoded, for
    // example 320 for 20 ms at 16 kHz.
    samples.resize(4096);
    NyDsp::RawFrame<short> frame(samples.data(), static_cast<unsigned>(samples.size()));
    CheckResult(decoder.Decode(data, length, frame, false));
    samples.resize(frame.m_count);
}

// Returns -1 for a wrong argument count, 1 for input or WAV errors, and 0 otherwise.
int Run(const std::vector<std::string>& params, std::ostream& out, std::ostream& err)
{
    if (params.size() != 1) {
        out << "Usage: Softphone.exe /entry PcapToWave <file_name>" << std::endl;
        return -1;
    }
    const QString file = QString::fromStdString(params.front());
    try {
        const QList<QByteArray> packets = CFileLoad::Load(file);
        DecodeOpus::Decode(packets, 16000, file + QStringLiteral(".wav"), out);
    } catch (const InputError& e) {
        err << Utils::UnicodeToUtf8(e.Message()) << std::endl;
        return 1;
    } catch (const Utils::MsWaveBase::MsWaveException& e) {
        err << Utils::UnicodeToUtf8(e.Message()) << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace PcapToWave

}  // namespace Opus
