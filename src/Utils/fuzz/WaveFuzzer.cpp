// The wave reader over arbitrary file content: a file is taken or refused with BadFormat, and
// every sample of every channel of a taken file can be read.
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "Utils/MsWaveReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// One file, rewritten for each input: the reader's only entry is a path. In memory when the
// system has a memory file system: on a disk the writes take most of the time.
QString ScratchTemplate()
{
    const QString memory = QStringLiteral("/dev/shm");
    return (QDir(memory).exists() ? memory : QDir::tempPath()) + QStringLiteral("/UtilsWaveFuzzer-XXXXXX");
}

struct Scratch {
    QTemporaryDir m_dir{ScratchTemplate()};
    QString m_path = m_dir.filePath("input.wav");
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Scratch scratch;
    {
        QFile file(scratch.m_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size)) {
            __builtin_trap();
        }
    }
    const ESS::ExceptionStackTraceScopedDisabler noStackTraces;
    try {
        Utils::MsWaveReader reader(scratch.m_path);
        const Utils::MsWaveReader::FmtChunk& fmt = reader.Format();
        if (fmt.Channels == 0 || fmt.BitsPerSample == 0 || fmt.BitsPerSample % 8 != 0) {
            __builtin_trap();
        }
        long long sum = 0;
        for (int ch = 0; ch < fmt.Channels; ++ch) {
            Utils::MsWaveReader::Iterator it(reader, ch);
            if (static_cast<std::size_t>(it.SamplesCount()) * fmt.Channels * fmt.BitsPerSample / 8 > size) {
                __builtin_trap();
            }
            for (; !it.AtEnd(); it.Next()) {
                sum += it.Get();
            }
        }
        (void)sum;
    } catch (const Utils::MsWaveBase::BadFormat&) {
    }
    return 0;
}
