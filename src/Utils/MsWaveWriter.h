#pragma once

#include <QDataStream>
#include <QIODevice>
#include <QString>

#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "Utils/MsWaveBase.h"

namespace Utils {

// Writes a RIFF/WAVE file: a 56-byte header ("fmt ", "fact", "data"), then the samples,
// little-endian. The header shows 0 data bytes until the writer is destroyed, when it is rewritten
// with the final sizes. The sizes must fit the header's 32-bit fields, so once the data reaches
// that limit further samples are dropped. One thread at a time; writes are not buffered here.
class MsWaveWriter : public MsWaveBase {
public:
    class CantOpenFileForWrite : public MsWaveException {
    public:
        using MsWaveException::MsWaveException;
    };

    // A chunk identifier was not written completely.
    class IoError : public MsWaveException {
    public:
        using MsWaveException::MsWaveException;
    };

    // The most data bytes a file can hold: the RIFF size (data + 48) is a 32-bit field.
    static constexpr std::uint64_t MaxRiffDataBytes = 0xFFFFFFFFu - 48;

    // Creates (truncates) the file and writes the header. Raises CantOpenFileForWrite, or BadFormat
    // for a format other than the three, channels outside 1..65535 or a rate the header cannot
    // hold (the empty file stays then).
    MsWaveWriter(const QString& path, CodecFormat format, int channels, int sampleRate);
    // The same on a device opened for writing and seeking.
    MsWaveWriter(boost::shared_ptr<QIODevice> device, CodecFormat format, int channels, int sampleRate);
    MsWaveWriter(const MsWaveWriter&) = delete;
    MsWaveWriter& operator=(const MsWaveWriter&) = delete;
    // Rewrites the header with the final sizes and closes the device; a failure stays inside.
    ~MsWaveWriter();

    // Binds an open device and writes the header with 0 data bytes. Raises BadFormat or IoError.
    void Init(boost::shared_ptr<QIODevice> device, CodecFormat format, int channels, int sampleRate);

    // Appends one sample of a mono file: its low 16 bits for Pcm, the encoded byte (low 8 bits)
    // for ALaw and MuLaw. Nothing is reported; past the size limit the sample is dropped.
    void Add(int sample);

    // Writes the bytes or raises IoError.
    static void WriteBytes(QDataStream& stream, const QByteArray& bytes);

private:
    friend struct MsWaveWriterTestAccess;

    void WriteHeader();

    boost::shared_ptr<QIODevice> m_device;
    QDataStream m_stream;
    std::uint64_t m_dataBytes = 0;
    CodecFormat m_format = CodecFormat::Pcm;
    int m_chCount = 0;
    int m_sampleRate = 0;
    int m_bytesPerSample = 0;
};

}  // namespace Utils
