// The call recorder in a running stream of the engine's driver on virtual devices: what the
// microphone gave, what the library received, what the library played and what the speaker got
// are kept by the test and compared with the stream's wave files, part by part.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "AppUtils/AppPaths.h"
#include "AppUtils/tests/AppTestSupport.h"
#include "DriverTestEnv.h"
#include "PjsAudioDev/IDriver.h"
#include "ProtoTestSupport.h"
#include "Utils/MsWaveReader.h"

namespace {

using Samples = std::vector<short>;

constexpr unsigned kRate = 16000;
constexpr unsigned kFrame = 160;
constexpr std::size_t kFrames = 300;

// A sample sequence that no stage reproduces by chance.
short Noise(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return static_cast<short>(static_cast<int>(state >> 20) - 2048);
}

// Everything that crossed the stream's four taps, from the test's side.
struct Traffic {
    static void Source(void* user, pj_int16_t* samples, unsigned count, unsigned, unsigned)
    {
        Traffic& self = *static_cast<Traffic*>(user);
        std::lock_guard<std::mutex> lock(self.mutex);
        for (unsigned i = 0; i < count; ++i)
            samples[i] = Noise(self.micState);
        self.micGave.insert(self.micGave.end(), samples, samples + count);
    }
    static void Sink(void* user, const pj_int16_t* samples, unsigned count, unsigned, unsigned)
    {
        Traffic& self = *static_cast<Traffic*>(user);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.speakerGot.insert(self.speakerGot.end(), samples, samples + count);
    }
    static pj_status_t Capture(void* user, pjmedia_frame* f)
    {
        Traffic& self = *static_cast<Traffic*>(user);
        const short* s = static_cast<const short*>(f->buf);
        std::lock_guard<std::mutex> lock(self.mutex);
        self.received.insert(self.received.end(), s, s + f->size / 2);
        return PJ_SUCCESS;
    }
    static pj_status_t Playback(void* user, pjmedia_frame* f)
    {
        Traffic& self = *static_cast<Traffic*>(user);
        short* s = static_cast<short*>(f->buf);
        std::lock_guard<std::mutex> lock(self.mutex);
        for (std::size_t i = 0; i < f->size / 2; ++i)
            s[i] = Noise(self.spkState);
        self.played.insert(self.played.end(), s, s + f->size / 2);
        return PJ_SUCCESS;
    }
    std::size_t ReceivedFrames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size() / kFrame;
    }

    std::mutex mutex;
    std::uint32_t micState = 1;
    std::uint32_t spkState = 2;
    Samples micGave, received, played, speakerGot;
};

// A canceller that visibly changes both directions and restarts itself when told: each restart
// notes how many frames of each direction had passed it before.
class RestartingAec final : public PjsAudioDev::IAec {
public:
    struct Restart {
        std::size_t micCallsBefore;
        std::size_t spkCallsBefore;
    };

    RestartingAec(std::size_t restartAtMicCall, std::size_t restartAtSpkCall, std::vector<Restart>& restarts)
        : m_restartAtMic(restartAtMicCall), m_restartAtSpk(restartAtSpkCall), m_restarts(restarts)
    {
    }
    bool ProcessSpkFrame(NyDsp::RawFrame<short>& frame) override
    {
        if (m_spkCalls + 1 == m_restartAtSpk)
            Reset();
        ++m_spkCalls;
        for (unsigned i = 0; i < frame.m_count; ++i)
            frame.m_data[i] = static_cast<short>(frame.m_data[i] / 2);
        return true;
    }
    bool ProcessMicFrame(NyDsp::RawFrame<short>& frame) override
    {
        if (m_micCalls + 1 == m_restartAtMic)
            Reset();
        ++m_micCalls;
        for (unsigned i = 0; i < frame.m_count; ++i)
            frame.m_data[i] = static_cast<short>(frame.m_data[i] / 3 + 7);
        return true;
    }
    unsigned SamplesPerFrame() const override { return kFrame; }
    unsigned GetFreq() const override { return kRate; }
    int ResetCount() const override { return m_resets; }

private:
    void Reset()
    {
        m_restarts.push_back({m_micCalls, m_spkCalls});
        ++m_resets;
    }

    const std::size_t m_restartAtMic;
    const std::size_t m_restartAtSpk;
    std::vector<Restart>& m_restarts;
    std::size_t m_micCalls = 0;
    std::size_t m_spkCalls = 0;
    int m_resets = 0;
};

Samples ReadWave(const QString& path)
{
    Utils::MsWaveReader reader(path);
    EXPECT_EQ(reader.Format().SampleRate, kRate);
    EXPECT_EQ(reader.Format().Channels, 1u);
    Samples out;
    for (Utils::MsWaveReader::Iterator it(reader, 0); !it.AtEnd(); it.Next())
        out.push_back(static_cast<short>(it.Get()));
    return out;
}

Samples Slice(const Samples& s, std::size_t fromFrame, std::size_t toFrame)
{
    const std::size_t from = std::min(s.size(), fromFrame * kFrame), to = std::min(s.size(), toFrame * kFrame);
    return Samples(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to));
}

class StreamRecorderTest : public ::testing::Test {
protected:
    StreamRecorderTest()
        : m_folders(m_root.Path()),
          m_paths(L"Kelbry", L"Phone", L":" + (m_root / "Data").wstring(), AppUtils::KelbryAppMode::Softphone, L"")
    {
        m_setup.m_profile.Lock()->m_saveToWave = true;
        m_setup.m_profile.Lock()->m_stopWaitMs = 0;
        m_setup.m_init.m_appPaths = m_paths;
        m_setup.m_init.m_devInputId = PJMEDIA_AUD_DEFAULT_CAPTURE_DEV;
        m_setup.m_init.m_devOutputId = PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV;
    }

    std::filesystem::path DumpFolder() const { return m_paths.GetReportPath() / "DebugCalls"; }

    // Runs one stream until the library received kFrames frames, then stops and destroys it.
    void RunStream()
    {
        auto driver = PjsAudioDev::IDriver::Create(m_setup.m_init);
        const PjsAudioDev::DriverInformation info = driver->Info();
        pjmedia_aud_param p{};
        ASSERT_EQ(pjmedia_aud_dev_default_param(info.m_outputGlobalIdx, &p), PJ_SUCCESS);
        p.dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
        p.rec_id = info.m_inputGlobalIdx;
        p.play_id = info.m_outputGlobalIdx;
        p.clock_rate = kRate;
        p.channel_count = 1;
        p.samples_per_frame = kFrame;
        pjmedia_aud_stream* s = nullptr;
        ASSERT_EQ(pjmedia_aud_stream_create(&p, &Traffic::Capture, &Traffic::Playback, &m_traffic, &s), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_aud_stream_start(s), PJ_SUCCESS);
        EXPECT_TRUE(ProtoTest::WaitUntil([&] { return m_traffic.ReceivedFrames() >= kFrames; }, 60000));
        ASSERT_EQ(pjmedia_aud_stream_stop(s), PJ_SUCCESS);
        ASSERT_EQ(pjmedia_aud_stream_destroy(s), PJ_SUCCESS);
        EXPECT_EQ(m_capture.Matching("|Info|WaveWriters saved").size(), 1u);
    }

    // The wave files of the folder by tap and part ("MicInp_cx_pt1"); all names checked for the
    // stream's number and one time text.
    std::map<std::string, QString> Files()
    {
        std::map<std::string, QString> files;
        const QDir dir(QString::fromStdWString(DumpFolder().wstring()));
        const QRegularExpression name("^i(\\d\\d)_(SpkInp|SpkOut|MicInp|MicOut)_(px|c2|cx)_pt(\\d+)_"
                                      "(\\d\\d-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d-\\d\\d\\d)\\.wav$");
        QString number, time;
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QRegularExpressionMatch m = name.match(file);
            EXPECT_TRUE(m.hasMatch()) << file.toStdString();
            if (!m.hasMatch())
                continue;
            if (number.isEmpty()) {
                number = m.captured(1);
                time = m.captured(5);
            }
            EXPECT_EQ(m.captured(1), number);
            EXPECT_EQ(m.captured(5), time);
            files[(m.captured(2) + "_" + m.captured(3) + "_pt" + m.captured(4)).toStdString()] = dir.filePath(file);
        }
        // The number the log tree gave the stream's node.
        EXPECT_EQ(m_capture.Matching(".Stream-" + std::to_string(number.toInt()) + "|").empty(), false) << number.toStdString();
        return files;
    }

    // The parts of a tap, one after another.
    Samples Joined(const std::map<std::string, QString>& files, const std::string& tap, const std::string& prefix,
                   int parts)
    {
        Samples all;
        for (int part = 0; part < parts; ++part) {
            const std::string key = tap + "_" + prefix + "_pt" + std::to_string(part);
            EXPECT_EQ(files.count(key), 1u) << key;
            if (files.count(key)) {
                const Samples s = ReadWave(files.at(key));
                all.insert(all.end(), s.begin(), s.end());
            }
        }
        return all;
    }

    ProtoTest::LogCapture m_capture;
    AppUtilsTest::TempFolder m_root;
    AppUtilsTest::UserFolders m_folders;
    AppUtils::AppPaths m_paths;
    Traffic m_traffic;
    DriverTest::PjWorld m_world{DriverTest::PjWorld::DeskDevices(&m_traffic, &Traffic::Source, &Traffic::Sink)};
    DriverTest::DriverSetup m_setup;
};

// With a canceller: four files per part; a restart of the canceller in either direction closes
// the part and opens the next, and the frame it restarted on begins the new part. Joined, the
// parts are exactly what crossed each tap: the microphone's frames, the library's captured
// frames, the library's played frames and the speaker's frames.
TEST_F(StreamRecorderTest, FilesEqualTheTapsAndCancellerRestartsOpenNewParts)
{
    std::vector<RestartingAec::Restart> restarts;
    m_setup.m_init.m_voiceStages.m_createWebRtcAec = [&](const NyLogV2::Log&, unsigned, unsigned) {
        return std::make_unique<RestartingAec>(60, 130, restarts);
    };
    std::filesystem::create_directories(DumpFolder());
    RunStream();

    const auto files = Files();
    EXPECT_EQ(files.size(), 12u);
    ASSERT_EQ(restarts.size(), 2u);
    std::lock_guard<std::mutex> lock(m_traffic.mutex);
    const Samples micInp = Joined(files, "MicInp", "cx", 3), micOut = Joined(files, "MicOut", "cx", 3);
    const Samples spkInp = Joined(files, "SpkInp", "cx", 3), spkOut = Joined(files, "SpkOut", "cx", 3);
    // Every frame the library received passed the taps; the microphone may have given one more
    // that the stopped stream refused.
    EXPECT_EQ(micOut, m_traffic.received);
    EXPECT_EQ(micInp, Slice(m_traffic.micGave, 0, m_traffic.received.size() / kFrame));
    EXPECT_EQ(spkInp, m_traffic.played);
    EXPECT_EQ(spkOut, m_traffic.speakerGot);
    EXPECT_NE(micInp, micOut);
    EXPECT_NE(spkInp, spkOut);
    std::printf("recorded %zu captured and %zu played frames in three parts; restarts after %zu/%zu and %zu/%zu "
                "frames (capture/playback)\n",
                micOut.size() / kFrame, spkInp.size() / kFrame, restarts[0].micCallsBefore + 1,
                restarts[0].spkCallsBefore, restarts[1].micCallsBefore + 1, restarts[1].spkCallsBefore);

    // The first captured frame comes before both directions run and passes without canceller, so
    // the canceller's n-th microphone frame is the stream's (n+1)-th.
    const std::size_t micBounds[] = {0, restarts[0].micCallsBefore + 1, restarts[1].micCallsBefore + 1,
                                     micOut.size() / kFrame};
    const std::size_t spkBounds[] = {0, restarts[0].spkCallsBefore, restarts[1].spkCallsBefore,
                                     spkInp.size() / kFrame};
    EXPECT_EQ(micBounds[1], 60u);
    EXPECT_EQ(spkBounds[2], 129u);
    for (int part = 0; part < 3; ++part) {
        const std::string pt = "_cx_pt" + std::to_string(part);
        EXPECT_EQ(ReadWave(files.at("MicInp" + pt)), Slice(micInp, micBounds[part], micBounds[part + 1])) << pt;
        EXPECT_EQ(ReadWave(files.at("MicOut" + pt)), Slice(micOut, micBounds[part], micBounds[part + 1])) << pt;
        EXPECT_EQ(ReadWave(files.at("SpkInp" + pt)), Slice(spkInp, spkBounds[part], spkBounds[part + 1])) << pt;
        EXPECT_EQ(ReadWave(files.at("SpkOut" + pt)), Slice(spkOut, spkBounds[part], spkBounds[part + 1])) << pt;
    }
}

// Without a canceller ("c2"): one part; the speaker's tap after the canceller stays empty, the
// microphone's frames pass unchanged.
TEST_F(StreamRecorderTest, WithoutCancellerOnePartAndNoSpeakerOutput)
{
    std::filesystem::create_directories(DumpFolder());
    RunStream();
    const auto files = Files();
    EXPECT_EQ(files.size(), 4u);
    std::lock_guard<std::mutex> lock(m_traffic.mutex);
    EXPECT_EQ(Joined(files, "MicInp", "c2", 1), m_traffic.received);
    EXPECT_EQ(Joined(files, "MicOut", "c2", 1), m_traffic.received);
    EXPECT_EQ(Joined(files, "SpkInp", "c2", 1), m_traffic.played);
    // The header alone.
    ASSERT_EQ(files.count("SpkOut_c2_pt0"), 1u);
    EXPECT_EQ(QFileInfo(files.at("SpkOut_c2_pt0")).size(), 56);
    EXPECT_EQ(Slice(m_traffic.micGave, 0, m_traffic.received.size() / kFrame), m_traffic.received);
}

struct FolderCase {
    const char* name;
    bool withPaths;  // false: the driver has no application folders
};

class StreamRecorderFolderTest : public StreamRecorderTest, public ::testing::WithParamInterface<FolderCase> {};

// A dump folder that cannot be made (a file in its place, or no application folders at all): one
// Error, nothing recorded, and the call goes on.
TEST_P(StreamRecorderFolderTest, FolderThatCannotBeMadeLogsOnceAndTheCallGoesOn)
{
    std::filesystem::create_directories(m_paths.GetReportPath());
    AppUtilsTest::WriteFile(DumpFolder(), "not a folder");
    if (!GetParam().withPaths)
        m_setup.m_init.m_appPaths.reset();
    RunStream();
    EXPECT_EQ(m_capture.Matching("|Error|Can't make the wave folder").size(), 1u);
    EXPECT_EQ(m_capture.Matching("|Error|").size(), 1u);
    std::lock_guard<std::mutex> lock(m_traffic.mutex);
    EXPECT_GE(m_traffic.received.size() / kFrame, kFrames);
    EXPECT_EQ(QDir(QString::fromStdWString(m_paths.GetReportPath().wstring())).entryList({"*.wav"}, QDir::Files).size(), 0);
    EXPECT_EQ(QDir::current().entryList({"*.wav"}, QDir::Files).size(), 0);
}

INSTANTIATE_TEST_SUITE_P(Folders, StreamRecorderFolderTest,
                         ::testing::Values(FolderCase{"FileInItsPlace", true}, FolderCase{"NoAppFolders", false}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

}  // namespace
