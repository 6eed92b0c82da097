#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>

#include <cstdint>

#include "Utils/MsWaveBase.h"

namespace Utils {

// Loads a whole RIFF/WAVE file into memory and gives its samples channel by channel. The "fmt "
// chunk must come first; other chunks are skipped, and of several "data" chunks the last wins.
// Files are outside input: whatever they hold, the reader takes them or raises BadFormat.
// One thread at a time; every iterator must be gone before the reader.
class MsWaveReader : public MsWaveBase {
public:
    class OpenError : public MsWaveException {
    public:
        using MsWaveException::MsWaveException;
    };

    struct FmtChunk {
        std::uint16_t Format = 0;
        std::uint16_t Channels = 0;
        std::uint32_t SampleRate = 0;
        std::uint32_t ByteRate = 0;
        std::uint16_t BlockAlign = 0;
        std::uint16_t BitsPerSample = 0;
    };

    // The samples of one channel, frame by frame; every width is read as signed.
    class Iterator {
    public:
        Iterator(MsWaveReader& owner, int channel);
        Iterator(const Iterator&) = delete;
        Iterator& operator=(const Iterator&) = delete;
        ~Iterator();

        // The sample of the current frame; only while not AtEnd().
        int Get() const;
        void Next() { ++m_pos; }
        bool AtEnd() const { return m_pos >= m_samplesCount; }
        // Whole frames in the data; a trailing partial frame is left out.
        int SamplesCount() const { return m_samplesCount; }

    private:
        MsWaveReader& m_owner;
        int m_chNum;
        int m_bytesPerSample;
        int m_samplesCount;
        int m_signMask;
        int m_pos;
    };

    // Raises OpenError when the file cannot be read, BadFormat when its content is not a wave file
    // this reader takes: 1 to 65535 channels of a format tag above 0, 8 to 32 bits per sample in
    // whole bytes, and a non-empty "data" chunk inside the file.
    explicit MsWaveReader(const QString& path);
    MsWaveReader(const MsWaveReader&) = delete;
    MsWaveReader& operator=(const MsWaveReader&) = delete;
    ~MsWaveReader();

    const FmtChunk& Format() const;

    // The parsing steps of the constructor; each raises BadFormat.
    void LoadFromStream(QDataStream& stream);
    // size bytes from the stream; empty when fewer are left.
    static QByteArray ReadBytes(QDataStream& stream, std::int64_t size);
    // The content of the last "data" chunk within remaining bytes of chunks.
    static QByteArray SearchAndReadData(QDataStream& stream, std::int64_t remaining);

    void IteratorFree();

private:
    FmtChunk m_fmt;
    QByteArray m_data;
    int m_iteratorUsageCount = 0;
};

}  // namespace Utils
