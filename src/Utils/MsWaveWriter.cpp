/*
 * Writes wave files in PCM, A-law or mu-law. Init writes a header with zero sizes, and Add appends
 * samples after it on a one-channel writer. The destructor seeks back, writes the header again
 * with the counted size and closes the device. The header holds RIFF, a 16-byte format chunk, a
 * fact chunk with the frame count and the data chunk header, 56 bytes in all, so samples start at
 * byte 56.
 */
#include "Utils/MsWaveWriter.h"

#include <QFile>

#include <utility>

#include "ESS/Assert.h"
#include "ESS/Throw.h"

namespace Utils {

namespace {

int BytesPerSample(MsWaveBase::CodecFormat format)
{
    switch (format) {
    case MsWaveBase::CodecFormat::Pcm:
        return 2;
    case MsWaveBase::CodecFormat::ALaw:
    case MsWaveBase::CodecFormat::MuLaw:
        return 1;
    }
    // Values outside the three known tags fall through to 0, which Init refuses as BadFormat.
    return 0;
}

boost::shared_ptr<QIODevice> OpenForWrite(const QString& path)
{
    auto file = boost::shared_ptr<QIODevice>(new QFile(path));
    // Truncate drops an earlier file's content, since writing starts at the beginning.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        ESS_THROW(MsWaveWriter::CantOpenFileForWrite, "CantOpenFileForWrite");
    return file;
}

}  // namespace

MsWaveWriter::MsWaveWriter(const QString& path, CodecFormat format, int channels, int sampleRate)
    : MsWaveWriter(OpenForWrite(path), format, channels, sampleRate)
{
}

MsWaveWriter::MsWaveWriter(boost::shared_ptr<QIODevice> device, CodecFormat format, int channels,
                           int sampleRate)
{
    Init(std::move(device), format, channels, sampleRate);
}

MsWaveWriter::~MsWaveWriter()
{
    try {
        // This second header write fills in the data size that Add has counted.
        WriteHeader();
    } catch (const MsWaveException&) {
        // The samples are on the device already; only the sizes in the header stay behind.
    }
    m_stream.setDevice(nullptr);
    m_device->close();
}

void MsWaveWriter::Init(boost::shared_ptr<QIODevice> device, CodecFormat format, int channels, int sampleRate)
{
    ESS_ASSERT(device);
    m_device = std::move(device);
    m_stream.setDevice(m_device.get());
    m_stream.setByteOrder(QDataStream::LittleEndian);
    m_dataBytes = 0;
    m_format = format;
    m_chCount = channels;
    m_sampleRate = sampleRate;
    m_bytesPerSample = BytesPerSample(format);
    // The product is taken in 64 bits so the 32-bit check sees it: 2 channels at 8000 Hz PCM give
    // 32000 bytes per second.
    const std::uint64_t byteRate = std::uint64_t(channels) * std::uint64_t(sampleRate) * m_bytesPerSample;
    if (m_bytesPerSample == 0 || channels < 1 || channels > 0xFFFF || sampleRate < 1 || byteRate > 0xFFFFFFFFu)
        ESS_THROW(BadFormat, "BadFormat");
    // After this header the device stands at byte 56, where Add's samples begin.
    WriteHeader();
}

void MsWaveWriter::Add(int sample)
{
    ESS_ASSERT(m_chCount == 1);
    // Samples past the limit are dropped without any error.
    if (m_dataBytes + m_bytesPerSample > MaxRiffDataBytes)
        return;
    if (m_bytesPerSample == 2)
        m_stream << static_cast<qint16>(sample);
    else
        m_stream << static_cast<quint8>(sample);
    m_dataBytes += m_bytesPerSample;
}

void MsWaveWriter::WriteBytes(QDataStream& stream, const QByteArray& bytes)
{
    if (stream.writeRawData(bytes.constData(), bytes.size()) != bytes.size())
        ESS_THROW(IoError, "IoError");
}

void MsWaveWriter::WriteHeader()
{
    // Add keeps m_dataBytes within MaxRiffDataBytes, so every size below fits 32 bits.
    const auto dataBytes = static_cast<quint32>(m_dataBytes);
    const auto channels = static_cast<quint32>(m_chCount);
    const auto bytesPerSample = static_cast<quint32>(m_bytesPerSample);
    // Seeking to 0 makes the destructor's call overwrite the first header in place.
    m_device->seek(0);
    WriteBytes(m_stream, QByteArrayLiteral("RIFF"));
    // Counts everything after these first 8 bytes: "WAVE" 4, format chunk 24, fact chunk 12 and
    // data header 8 make 48, plus the data.
    m_stream << quint32(dataBytes + 48);
    WriteBytes(m_stream, QByteArrayLiteral("WAVE"));
    WriteBytes(m_stream, QByteArrayLiteral("fmt "));
    m_stream << quint32(16) << quint16(m_format) << quint16(channels) << quint32(m_sampleRate)
             << quint32(channels * quint32(m_sampleRate) * bytesPerSample) << quint16(bytesPerSample * channels)
             << quint16(bytesPerSample * 8);
    WriteBytes(m_stream, QByteArrayLiteral("fact"));
    // Frame count: 1000 data bytes of mono PCM give 1000 / 1 / 2 = 500.
    m_stream << quint32(4) << quint32(dataBytes / channels / bytesPerSample);
    WriteBytes(m_stream, QByteArrayLiteral("data"));
    m_stream << dataBytes;
}

}  // namespace Utils
