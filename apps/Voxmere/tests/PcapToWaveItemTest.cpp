// The "PcapToWave" item of the built program: RTP packets that GStreamer sends to a loopback
// socket are captured, written as the text dump the item reads, and become a wave file of the
// sent tone. Skipped when gst-launch-1.0 is not installed.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "ProgramSandbox.h"
#include "StreamTestAudio.h"
#include "Utils/MsWaveReader.h"

namespace {

using Packet = std::vector<unsigned char>;

// A UDP socket on 127.0.0.1 that keeps what arrives.
class Capture {
public:
    Capture()
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_port = ntohs(addr.sin_port);
    }
    ~Capture() { ::close(m_fd); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    int Port() const { return m_port; }

    std::vector<Packet> Drain() const
    {
        std::vector<Packet> packets;
        Packet buf(2048);
        for (;;) {
            const ssize_t n = ::recv(m_fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n <= 0)
                return packets;
            packets.emplace_back(buf.begin(), buf.begin() + n);
        }
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

std::string Dump(const std::vector<Packet>& packets)
{
    std::string text;
    for (const Packet& p : packets) {
        text += "{";
        for (unsigned char b : p) {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "0x%02x ", b);
            text += hex;
        }
        text += "}\n";
    }
    return text;
}

TEST(PcapToWaveItemTest, CapturedPacketsBecomeTheSentTone)
{
    const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
    if (gst.isEmpty())
        GTEST_SKIP() << "gst-launch-1.0 is not installed (package gstreamer1.0-tools)";
    Capture capture;
    ASSERT_NE(capture.Port(), 0);
    // One second of a 1 kHz tone at -10 dBFS peak in 50 packets of 20 ms.
    QProcess sender;
    sender.start(gst, QString("-q audiotestsrc num-buffers=50 samplesperbuffer=320 freq=1000 volume=0.31623"
                              " ! audio/x-raw,format=S16LE,rate=16000,channels=1 ! opusenc frame-size=20"
                              " ! rtpopuspay pt=104 ! udpsink host=127.0.0.1 port=%1")
                          .arg(capture.Port())
                          .split(' '));
    ASSERT_TRUE(sender.waitForFinished(20000)) << sender.readAllStandardError().toStdString();
    ASSERT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    const std::vector<Packet> packets = capture.Drain();
    // The encoder's look-ahead may give one packet more.
    ASSERT_GE(packets.size(), 50u);
    ASSERT_LE(packets.size(), 51u);
    const std::string count = std::to_string(packets.size());

    VoxmereTest::ProgramSandbox program;
    program.WriteFile("debug.mode", "");
    program.WriteFile("capture.txt", Dump(packets));
    const std::string input = (program.Dir() / "capture.txt").string();
    const std::unique_ptr<VoxmereTest::Child> child = program.Start({"/entry", "PcapToWave", input});
    EXPECT_EQ(child->Wait(60000), 0) << child->Stderr();
    EXPECT_TRUE(std::regex_match(child->Stdout(),
                                 std::regex("Stats:\n"
                                            "Payload: avg = [0-9]+ min = [0-9]+ max = [0-9]+ count = " + count + " \n"
                                            "Samples: avg = 320 min = 320 max = 320 count = " + count + " \n")))
        << child->Stdout();

    Utils::MsWaveReader reader(QString::fromStdString(input + ".wav"));
    EXPECT_EQ(reader.Format().SampleRate, 16000u);
    StreamTest::Samples samples;
    for (Utils::MsWaveReader::Iterator it(reader, 0); !it.AtEnd(); it.Next())
        samples.push_back(static_cast<std::int16_t>(it.Get()));
    ASSERT_EQ(samples.size(), 320 * packets.size());
    const StreamTest::Samples settled(samples.begin() + 1600, samples.end());
    EXPECT_NEAR(StreamTest::ZeroCrossingHz(settled, 16000), 1000, 5);
    EXPECT_GT(StreamTest::ToneShare(settled, 1000, 16000), 0.95);
    EXPECT_NEAR(StreamTest::RmsDb(settled), -13.01, 1.0);
}

}  // namespace
