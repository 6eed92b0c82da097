#include "NyLogV2/Output/LogEncFileOutputV2.h"

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "NyLogV2/Output/internal/FileWrite.h"
#include "NyLogV2/internal/Utf8.h"

#include <QDataStream>
#include <QFile>
#include <QTextCodec>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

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
        if (!OpenHeld(m_file)) {
            ESS_THROW_MSG(L"Can't open file " + FilePath().toStdWString());
        }
        m_stream.setDevice(&m_file);
        m_stream.writeRawData(kMagic, sizeof(kMagic));
        m_stream << quint32(kVersion);
        m_file.flush();
        if (m_file.size() != kHeaderSize) {
            ESS_THROW_MSG("Bad header size");
        }
        CountWritten(kHeaderSize);
        ESS_ASSERT(m_pCodec != 0);
    }

private:
    // UTF-8 as the codec writes it, converted without a QString: this runs for every record.
    void AppendRecord(std::string& bytes, const std::wstring& text) override
    {
        detail::AppendUtf8(bytes, text, detail::BadUnit::Replace, /*lfAsCrLf=*/false);
        bytes.append("\r\n", 2);
    }

    // A group's records in one write, straight to the file, nothing kept back in a buffer: a full
    // disk shows at once. The keystream runs on across them, so the bytes are those of the records
    // written one by one; records left out take none of it.
    bool WriteBytes(std::string& bytes) override
    {
        m_transform.ProcessInPlace(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size());
        return detail::WriteAll(m_file.handle(), bytes.data(), bytes.size());
    }

    QFile m_file;
    QDataStream m_stream;
    QTextCodec* m_pCodec;
    StreamTransform m_transform;
};

std::uint32_t ReadBigEndian(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

StreamTransform::StreamTransform()
{
    // The reference initialisation of MT19937.
    m_state[0] = kSeed;
    for (std::uint32_t i = 1; i < kStateSize; ++i) {
        m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + i;
    }
}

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
    while (count > 0) {
        if (m_next == kStateSize) {
            NextKeys();
        }
        const std::size_t n = std::min(count, kStateSize - m_next);
        const std::uint8_t* const keys = m_keys + m_next;
        for (std::size_t i = 0; i < n; ++i) {
            p[i] ^= keys[i];
        }
        p += n;
        count -= n;
        m_next += n;
    }
}

namespace {

constexpr std::size_t kMtSize = 624;

// The MT19937 twist of the whole state, then the tempering of every word; a key byte is the top
// byte of a tempered word. The loops have no dependence within a vector, so they run in vectors;
// where the processor has 256-bit vectors (a clone picked at load time), in those. Not under the
// sanitizers: the picker runs while the loader relocates, before their runtimes are up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
void NextKeyBlock(std::uint32_t* mt, std::uint8_t* keys)
{
    constexpr std::size_t stateSize = kMtSize;
    constexpr std::size_t kShift = 397;
    constexpr std::uint32_t kMatrix = 0x9908B0DFu;
    constexpr std::uint32_t kUpper = 0x80000000u;
    constexpr std::uint32_t kLower = 0x7FFFFFFFu;
    auto twist = [&](std::size_t i, std::uint32_t next, std::uint32_t far) {
        const std::uint32_t y = (mt[i] & kUpper) | (next & kLower);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & kMatrix);
    };
    std::size_t i = 0;
    for (; i < stateSize - kShift; ++i) {
        mt[i] = twist(i, mt[i + 1], mt[i + kShift]);
    }
    for (; i < stateSize - 1; ++i) {
        mt[i] = twist(i, mt[i + 1], mt[i + kShift - stateSize]);
    }
    mt[stateSize - 1] = twist(stateSize - 1, mt[0], mt[kShift - 1]);

    for (std::size_t k = 0; k < stateSize; ++k) {
        std::uint32_t y = mt[k];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        // The last tempering step, y ^= y >> 18, leaves bits 31..24 as they are.
        keys[k] = static_cast<std::uint8_t>(y >> 24);
    }
}

}  // namespace

void StreamTransform::NextKeys()
{
    static_assert(kStateSize == kMtSize);
    NextKeyBlock(m_state, m_keys);
    m_next = 0;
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
