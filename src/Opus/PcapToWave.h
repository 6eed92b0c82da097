#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ESS/Exception.h"

namespace Opus {

class Decoder;

// A text dump of captured RTP packets (each "{" ... "}" block one packet, every byte written
// "0x" and two hex digits) decoded as Opus at 16000 Hz mono into the input's name + ".wav".
namespace PcapToWave {

// The input does not hold what the tool needs; the message names what failed.
class InputError : public ESS::Exception {
public:
    using ESS::Exception::Exception;
};

// One received packet: the 12-byte fixed header (big-endian) and the payload after the CSRC
// list, header extension and padding. Raises InputError for a packet these run past.
class RtpPacket {
public:
    static constexpr int c_headerSize = 12;

    explicit RtpPacket(const QByteArray& pack);

    std::uint8_t m_vpxcc = 0;
    std::uint8_t m_mpt = 0;
    std::uint16_t m_seq = 0;
    std::uint32_t m_timestamp = 0;
    std::uint32_t m_ssrc = 0;
    QByteArray m_payload;
};

class CFileLoad {
public:
    // One byte array per block, in file order; text outside blocks is ignored. Raises InputError.
    static QList<QByteArray> Load(const QString& fileName);
    // Bytes of "0x" + up to two hex digits each; separators are free. Raises InputError.
    static QByteArray ParseHexArray(const QString& text);
};

class DecodeOpus {
public:
    // Writes every packet's samples to outName, then the "Stats:" lines to out. On an input error
    // the file keeps the samples before it with a complete header, and the error is raised.
    static void Decode(const QList<QByteArray>& packets, int sampleRate, const QString& outName, std::ostream& out);
    // The samples of one single-frame packet.
    static void DecodeBuff(Decoder& decoder, const QByteArray& payload, std::vector<short>& samples);
};

// The "PcapToWave" app item: 0 when done, -1 with the usage line on a wrong parameter count,
// 1 with the reason on err for input it cannot take or an output file it cannot write.
int Run(const std::vector<std::string>& params, std::ostream& out, std::ostream& err);

}  // namespace PcapToWave

}  // namespace Opus
