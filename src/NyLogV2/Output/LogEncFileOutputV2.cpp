#include "NyLogV2/Output/LogEncFileOutputV2.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "NyLogV2/internal/Utf8.h"

#include <QDataStream>
#include <QFile>
#include <QTextCodec>

#include <array>
#include <memory>
#include <vector>

namespace NyLogV2 {

namespace {

constexpr std::uint32_t kSeed = 0x6D3C9F47u;
constexpr char kMagic[4] = {'L', 'O', 'G', 'Z'};
constexpr std::uint32_t kVersion = 0x2010AB01u;
constexpr qint64 kHeaderSize = 8;
constexpr qint64 kDecodeBlock = 131072;

class LogEncFileOutput final : public LogFileOutputBase {
public:
    explicit LogEncFileOutput(const std::wstring& pathText)
        : LogFileOutputBase(pathText), m_file(FilePath()), m_pCodec(QTextCodec::codecForName("UTF-8"))
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            ESS_THROW_MSG(L"Can't open file " + FilePath().toStdWString());
        }
        m_stream.setDevice(&m_file);
        m_stream.writeRawData(kMagic, sizeof(kMagic));
        m_stream << quint32(kVersion);
        m_file.flush();
        if (m_file.size() != kHeaderSize) {
            ESS_THROW_MSG("Bad header size");
        }
        ESS_ASSERT(m_pCodec != 0);
    }

private:
    bool WriteText(const std::wstring& text) override
    {
        // UTF-8 as the codec writes it, converted without a QString: this runs for every record.
        m_bytes.clear();
        detail::AppendUtf8(m_bytes, text);
        m_bytes.append("\r\n", 2);
        m_transform.ProcessInPlace(reinterpret_cast<std::uint8_t*>(m_bytes.data()), m_bytes.size());
        const int size = static_cast<int>(m_bytes.size());
        const int written = m_stream.writeRawData(m_bytes.data(), size);
        // A full disk shows only when the buffered bytes are flushed.
        const bool flushed = m_file.flush();
        return written == size && flushed;
    }

    QFile m_file;
    QDataStream m_stream;
    QTextCodec* m_pCodec;
    StreamTransform m_transform;
    std::string m_bytes;  // kept, so a record's conversion reuses its memory
};

std::uint32_t ReadBigEndian(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

StreamTransform::StreamTransform() : m_generator(kSeed) {}

Utils::ByteArray StreamTransform::BlockProcess(const std::uint8_t* p, std::uint32_t count)
{
    ESS_ASSERT(p != 0);
    ESS_ASSERT(count > 0);
    Utils::ByteArray result(p, count);
    ProcessInPlace(result.MutableData(), count);
    return result;
}

void StreamTransform::ProcessInPlace(std::uint8_t* p, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        p[i] ^= static_cast<std::uint8_t>(m_generator() >> 24);
    }
}

LogFileOutputResult CreateLogEncFileOutput(const std::wstring& pathText)
{
    auto device = std::make_shared<LogEncFileOutput>(pathText);
    return {device, device->FilePath().toStdWString()};
}

std::string DecodeLogFile(const std::wstring& inPath, const std::wstring& outPath)
{
    QFile in(QString::fromStdWString(inPath));
    if (!in.open(QIODevice::ReadOnly)) {
        return "Can't open input file";
    }
    if (in.size() <= 7) {
        return "Bad size";
    }
    char header[kHeaderSize];
    if (in.read(header, kHeaderSize) != kHeaderSize || std::string(header, 4) != std::string(kMagic, 4)) {
        return "Bad header";
    }
    if (ReadBigEndian(header + 4) != kVersion) {
        return "Bad version";
    }
    QFile out(QString::fromStdWString(outPath));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return "Can't open output file";
    }
    if (out.write("\xEF\xBB\xBF", 3) != 3) {
        return "Can't write BOM to output file";
    }
    StreamTransform transform;
    std::vector<char> block(kDecodeBlock);
    for (;;) {
        const qint64 n = in.read(block.data(), kDecodeBlock);
        if (n <= 0) {
            break;
        }
        transform.ProcessInPlace(reinterpret_cast<std::uint8_t*>(block.data()), static_cast<std::size_t>(n));
        if (out.write(block.data(), n) != n) {
            return "Error write block";
        }
        if (n < kDecodeBlock) {
            break;
        }
    }
    if (!out.flush()) {
        return "Error write block";
    }
    return {};
}

}  // namespace NyLogV2
