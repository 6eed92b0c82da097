/*
 * Reads a whole wave file into one byte array, checks the RIFF layout and keeps the format fields
 * and the last data chunk. It then hands out samples through iterators over that array.
 * LoadFromStream checks the headers in order, and ReadBytes checks every size taken from the file
 * against the bytes left before allocating. Iterators register with the reader through a usage
 * count, which the destructor and LoadFromStream assert to be zero. Get assembles little-endian
 * samples of 1 to 4 bytes and sign-extends them.
 */
#include "Utils/MsWaveReader.h"

#include <QFile>

#include <limits>

#include "ESS/Assert.h"
#include "ESS/Throw.h"

namespace Utils {

namespace {

// QByteArray sizes are int, so a file or chunk must stay below this.
constexpr std::int64_t MaxBytes = std::numeric_limits<int>::max();

[[noreturn]] void Refuse()
{
    ESS_THROW(MsWaveBase::BadFormat, "BadFormat");
}

// The widths Get can assemble into an int, and a frame layout that divides the data.
bool IsReadable(const MsWaveReader::FmtChunk& fmt)
{
    return fmt.Format > 0 && fmt.Channels > 0 && fmt.BitsPerSample > 0 && fmt.BitsPerSample % 8 == 0 &&
           fmt.BitsPerSample <= 32;
}

}  // namespace

MsWaveReader::MsWaveReader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        ESS_THROW(OpenError, "OpenError");
    // The whole file is held in one byte array, which holds less than 2 GiB.
    if (file.size() >= MaxBytes)
        Refuse();
    const QByteArray content = file.readAll();
    // A short read is an OpenError, not a format error.
    const bool complete = content.size() == file.size();
    file.close();
    if (!complete)
        ESS_THROW(OpenError, "OpenError");
    QDataStream stream(content);
    LoadFromStream(stream);
}

MsWaveReader::~MsWaveReader()
{
    ESS_ASSERT(m_iteratorUsageCount == 0);
}

const MsWaveReader::FmtChunk& MsWaveReader::Format() const
{
    ESS_ASSERT(m_fmt.Format > 0);
    return m_fmt;
}

void MsWaveReader::LoadFromStream(QDataStream& stream)
{
    ESS_ASSERT(m_iteratorUsageCount == 0);
    // Every RIFF number is little-endian.
    stream.setByteOrder(QDataStream::LittleEndian);
    if (ReadBytes(stream, 4) != "RIFF")
        Refuse();
    quint32 riffSize = 0;
    stream >> riffSize;
    if (ReadBytes(stream, 4) != "WAVE")
        Refuse();
    // The format chunk must come first.
    if (ReadBytes(stream, 4) != "fmt ")
        Refuse();
    quint32 fmtSize = 0;
    stream >> fmtSize;
    // A format chunk under 16 bytes cannot hold the six fields read next.
    if (stream.status() != QDataStream::Ok || fmtSize < 16)
        Refuse();
    FmtChunk fmt;
    stream >> fmt.Format >> fmt.Channels >> fmt.SampleRate >> fmt.ByteRate >> fmt.BlockAlign >> fmt.BitsPerSample;
    if (stream.status() != QDataStream::Ok || !IsReadable(fmt))
        Refuse();
    // Extra format bytes are read and dropped; a chunk claiming more bytes than the file holds
    // fails here.
    if (fmtSize > 16 && ReadBytes(stream, fmtSize - 16).isEmpty())
        Refuse();
    // What the RIFF size leaves after "WAVE" and the format chunk with its header: a file with a
    // 16-byte format chunk and riffSize 36 + N gives 8 + N, one data chunk header and its N bytes.
    QByteArray data = SearchAndReadData(stream, std::int64_t(riffSize) - 4 - fmtSize - 8);
    if (data.isEmpty())
        Refuse();
    // The members change only after every check has passed, so a refused stream leaves the reader
    // as it was.
    m_fmt = fmt;
    m_data = std::move(data);
}

QByteArray MsWaveReader::ReadBytes(QDataStream& stream, std::int64_t size)
{
    // Checked against what is left before anything is allocated: the size comes from the file.
    QIODevice* device = stream.device();
    // Zero and negative sizes also give empty, which callers treat as failure.
    if (size <= 0 || size > MaxBytes || device == nullptr || size > device->bytesAvailable())
        return {};
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    if (stream.readRawData(bytes.data(), bytes.size()) != bytes.size())
        return {};
    return bytes;
}

QByteArray MsWaveReader::SearchAndReadData(QDataStream& stream, std::int64_t remaining)
{
    QByteArray result;
    // A tail of 4 bytes or less cannot hold a chunk header and is ignored; a negative start skips
    // the loop and leaves the result empty.
    while (remaining > 4) {
        const QByteArray id = ReadBytes(stream, 4);
        quint32 size = 0;
        stream >> size;
        if (id.isEmpty() || stream.status() != QDataStream::Ok)
            Refuse();
        // An empty chunk or one past the end of the file ends the search as an error.
        QByteArray bytes = ReadBytes(stream, size);
        if (bytes.isEmpty())
            Refuse();
        if (id == "data")
            result = std::move(bytes);
        // Each chunk uses up its 8-byte header plus its body.
        remaining -= std::int64_t(size) + 8;
    }
    return result;
}

void MsWaveReader::IteratorFree()
{
    ESS_ASSERT(m_iteratorUsageCount > 0);
    --m_iteratorUsageCount;
}

MsWaveReader::Iterator::Iterator(MsWaveReader& owner, int channel)
    : m_owner(owner), m_chNum(channel), m_bytesPerSample(0), m_samplesCount(0), m_signMask(0), m_pos(0)
{
    const FmtChunk& fmt = owner.Format();
    ESS_ASSERT(channel >= 0 && channel < fmt.Channels);
    ESS_ASSERT(IsReadable(fmt));
    ++m_owner.m_iteratorUsageCount;
    m_bytesPerSample = fmt.BitsPerSample / 8;
    // Integer division drops a trailing partial frame: 10 bytes of 16-bit stereo give 10 / 2 / 2 =
    // 2 frames.
    m_samplesCount = owner.m_data.size() / fmt.Channels / m_bytesPerSample;
    // Holds the bits above the sample width, set for negative samples: 8 bits give 0xFFFFFF00. 32
    // bits need none, and a 32-bit shift would be undefined.
    m_signMask = fmt.BitsPerSample == 32 ? 0 : static_cast<int>(~0u << fmt.BitsPerSample);
}

MsWaveReader::Iterator::~Iterator()
{
    m_owner.IteratorFree();
}

int MsWaveReader::Iterator::Get() const
{
    ESS_ASSERT(m_pos >= 0 && m_pos < m_samplesCount);
    // Frames interleave channels: for 16-bit stereo, frame 3 of channel 1 starts at 2 * (2 * 3 +
    // 1) = 14.
    const int offset = m_bytesPerSample * (m_owner.m_fmt.Channels * m_pos + m_chNum);
    const auto* bytes = reinterpret_cast<const unsigned char*>(m_owner.m_data.constData()) + offset;
    unsigned value = 0;
    for (int i = 0; i < m_bytesPerSample; ++i)
        value |= unsigned(bytes[i]) << (8 * i);
    if ((bytes[m_bytesPerSample - 1] & 0x80) != 0)
        value |= static_cast<unsigned>(m_signMask);
    return static_cast<int>(value);
}

}  // namespace Utils
