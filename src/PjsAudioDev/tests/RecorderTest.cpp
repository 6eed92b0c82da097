/*
 * Tests for RecorderHost, the writer of one wave file per audio tap. Synthetic 160-sample frames
 * are written through RecorderHost, and each file is then read back and compared sample by sample.
 * The fixture creates and destroys the host through RunSync on a named test thread, and files are
 * only inspected after deletion. Names follow the pattern i<stream>_<tap>_<mode
 * prefix>_pt<part>_<time>.wav. The tests cover which taps get files in each mode, restarts opening
 * new parts, folders that cannot be made, and the static naming helpers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ESS/NoReturnException.h"
#include "NyLogV2/LogRoot.h"
#include "PjsAudioDev/Recorder.h"
#include "Utils/MsWaveReader.h"
#include "VxProtocol/tests/support/ProtoTestSupport.h"

namespace {

using namespace PjsAudioDev;

// Samples depend on base so that every frame differs. For base 6, f[0] = 42 - 1000 = -958 and f[1]
// = -945. The largest base used, 203, peaks near 2488, well inside a short.
std::vector<short> Frame(int base)
{
    std::vector<short> f(160);
    for (int i = 0; i < 160; ++i)
        f[i] = static_cast<short>(base * 7 + i * 13 - 1000);
    return f;
}

// Also checks that each file is 16 kHz mono, the rate the host is given.
std::vector<short> ReadSamples(const QString& path)
{
    Utils::MsWaveReader reader(path);
    EXPECT_EQ(reader.Format().SampleRate, 16000u);
    EXPECT_EQ(reader.Format().Channels, 1u);
    std::vector<short> out;
    for (Utils::MsWaveReader::Iterator it(reader, 0); !it.AtEnd(); it.Next())
        out.push_back(static_cast<short>(it.Get()));
    return out;
}

class RecorderTest : public ::testing::Test {
protected:
    // Makes the host on the recorder thread, as the driver's recorder host thread does.
    std::unique_ptr<RecorderHost> MakeHost(RecMode mode, int streamNumber, const QString& folder)
    {
        // The host is built inside RunSync, so its constructor runs on the recorder thread it is
        // handed.
        std::unique_ptr<RecorderHost> host;
        m_thread.RunSync([&] {
            host = std::make_unique<RecorderHost>(m_thread.Thread(), m_log, folder.toStdWString(), mode, streamNumber,
                                                  16000u);
        });
        return host;
    }

    void DeleteHost(std::unique_ptr<RecorderHost>& host)
    {
        // Deleting on the same thread ends the host before the caller reads any files.
        m_thread.RunSync([&] { host.reset(); });
    }

    // Wave file names of the folder by their tap and part: "SpkInp_px_pt0" and so on.
    std::map<std::string, QString> Files(const QString& folder) const
    {
        // Keys drop the stream number and time. "i03_MicOut_cx_pt0_25-…" splits on '_' into the
        // key "MicOut_cx_pt0". Because std::map orders its keys, the expected lists below are
        // given alphabetically.
        std::map<std::string, QString> files;
        for (const QString& name : QDir(folder).entryList({"*.wav"}, QDir::Files)) {
            const QStringList parts = name.split('_');
            files[(parts[1] + "_" + parts[2] + "_" + parts[3]).toStdString()] = QDir(folder).filePath(name);
        }
        return files;
    }

    QTemporaryDir m_dir;
    ProtoTest::TestThread m_thread{"ProxyDrvBackgroundRecThread"};
    NyLogV2::Log m_log{NyLogV2::LogRoot::RootLog(), "RecorderTest-3"};
};

struct ModeCase {
    RecMode mode;
    std::vector<std::string> files;
};

class RecorderModeTest : public RecorderTest, public ::testing::WithParamInterface<ModeCase> {};

// Every tap's file holds exactly the frames written to it; taps without a file drop theirs.
TEST_P(RecorderModeTest, FilesEqualTheTaps)
{
    const ModeCase& c = GetParam();
    auto host = MakeHost(c.mode, 3, m_dir.path());
    EXPECT_EQ(host->Mode(), c.mode);
    std::map<RecOp, std::vector<short>> written;
    for (int n = 0; n < 50; ++n) {
        for (RecOp op : {RecOp::SpkInp, RecOp::SpkOut, RecOp::MicInp, RecOp::MicOut}) {
            // The base n*4 + op gives each tap's frames their own content, so a mixed-up tap
            // cannot pass.
            std::vector<short> f = Frame(n * 4 + static_cast<int>(op));
            host->Write(op, NyDsp::RawFrame<short>(f.data(), 160));
            written[op].insert(written[op].end(), f.begin(), f.end());
        }
    }
    DeleteHost(host);
    const auto files = Files(m_dir.path());
    std::vector<std::string> names;
    for (const auto& [name, path] : files)
        names.push_back(name);
    EXPECT_EQ(names, c.files);
    // The array is indexed by the RecOp value, so its order must follow the enum.
    const char* taps[] = {"SpkInp", "SpkOut", "MicInp", "MicOut"};
    for (RecOp op : {RecOp::SpkInp, RecOp::SpkOut, RecOp::MicInp, RecOp::MicOut}) {
        const std::string key = std::string(taps[static_cast<int>(op)]) + "_" + RecModeToFilePrefix(c.mode) + "_pt0";
        if (files.count(key)) {
            EXPECT_EQ(ReadSamples(files.at(key)), written[op]) << key;
            // Stream number 3 is written as "i03_".
            EXPECT_TRUE(QFileInfo(files.at(key)).fileName().startsWith("i03_"));
        }
    }
}

// NoCall keeps only the SpkInp tap ("px"). The two call modes write all four taps, with the prefix
// "c2" without a canceller and "cx" with one.
INSTANTIATE_TEST_SUITE_P(
    Modes, RecorderModeTest,
    ::testing::Values(
        ModeCase{RecMode::NoCall, {"SpkInp_px_pt0"}},
        ModeCase{RecMode::CallNoAec, {"MicInp_c2_pt0", "MicOut_c2_pt0", "SpkInp_c2_pt0", "SpkOut_c2_pt0"}},
        ModeCase{RecMode::CallAec, {"MicInp_cx_pt0", "MicOut_cx_pt0", "SpkInp_cx_pt0", "SpkOut_cx_pt0"}}));

// Two restarts: three parts with one time text, each holding the frames of its time; a tap never
// written keeps only its header.
TEST_F(RecorderTest, RestartsOpenNewParts)
{
    // Stream number -1 yields the prefix "i-1_".
    auto host = MakeHost(RecMode::CallAec, -1, m_dir.path());
    std::vector<std::vector<short>> parts(3);
    for (int part = 0; part < 3; ++part) {
        for (int n = 0; n < 20; ++n) {
            std::vector<short> f = Frame(part * 100 + n);
            host->Write(RecOp::MicOut, NyDsp::RawFrame<short>(f.data(), 160));
            parts[part].insert(parts[part].end(), f.begin(), f.end());
        }
        // Only the first two parts end with a restart, giving parts pt0 to pt2.
        if (part < 2)
            host->Restart();
    }
    DeleteHost(host);
    const auto files = Files(m_dir.path());
    // 4 taps × 3 parts = 12 files, including taps never written.
    EXPECT_EQ(files.size(), 12u);
    QString timeText;
    for (int part = 0; part < 3; ++part) {
        const QString path = files.at("MicOut_cx_pt" + std::to_string(part));
        EXPECT_EQ(ReadSamples(path), parts[part]);
        const QString name = QFileInfo(path).fileName();
        EXPECT_TRUE(name.startsWith("i-1_MicOut_cx_pt")) << name.toStdString();
        // The time text runs from the fifth field to the end. It keeps its inner '_' and ".wav",
        // which is why the format pattern ends in \.wav.
        const QString time = name.section('_', 4);
        if (part == 0)
            timeText = time;
        EXPECT_EQ(time, timeText);
        // 56 bytes is the size a file reaches holding its header and no samples.
        EXPECT_EQ(QFileInfo(files.at("SpkOut_cx_pt" + std::to_string(part))).size(), 56);
    }
    const QRegularExpression timeFormat("^\\d\\d-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d-\\d\\d\\d\\.wav$");
    EXPECT_TRUE(timeFormat.match(timeText).hasMatch()) << timeText.toStdString();
}

// A folder that cannot be made: one Error record, nothing recorded, the writes go on harmlessly.
TEST_F(RecorderTest, FolderThatCannotBeMadeRecordsNothing)
{
    // A plain file named "file" makes "file/DebugCalls" impossible to create.
    QFile blocker(m_dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ProtoTest::LogCapture capture;
    auto host = MakeHost(RecMode::CallAec, 1, m_dir.filePath("file/DebugCalls"));
    std::vector<short> f = Frame(1);
    for (int n = 0; n < 10; ++n)
        host->Write(RecOp::MicInp, NyDsp::RawFrame<short>(f.data(), 160));
    host->Restart();
    DeleteHost(host);
    // Exactly one record, despite ten writes and a restart.
    EXPECT_EQ(capture.Matching("Can't make the wave folder").size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("file/DebugCalls")));
}

// Missing parent folders are made.
TEST_F(RecorderTest, MakesMissingFolders)
{
    const QString folder = m_dir.filePath("a/b/DebugCalls");
    // Two missing levels, "a/b", must be created. NoCall mode then leaves one file.
    auto host = MakeHost(RecMode::NoCall, 12, folder);
    DeleteHost(host);
    EXPECT_EQ(Files(folder).size(), 1u);
}

TEST(RecorderNamesTest, NamesAndTables)
{
    // Stream numbers below 10 are padded to two digits (3 → "03"). -1 and 123 appear as they are.
    EXPECT_EQ(Recorder::FileName(3, "MicOut", RecMode::CallAec, 1, "25-01-02_03-04-05-006"),
              "i03_MicOut_cx_pt1_25-01-02_03-04-05-006.wav");
    EXPECT_EQ(Recorder::FileName(-1, "SpkInp", RecMode::NoCall, 0, "t"), "i-1_SpkInp_px_pt0_t.wav");
    EXPECT_EQ(Recorder::FileName(123, "SpkOut", RecMode::CallNoAec, 12, "t"), "i123_SpkOut_c2_pt12_t.wav");
    // Values outside the enums throw rather than yielding a name.
    EXPECT_THROW(RecModeToFilePrefix(static_cast<RecMode>(3)), ESS::NoReturnException);
    EXPECT_THROW(Recorder::RecOpToStream(static_cast<RecOp>(4)), ESS::NoReturnException);
}

}  // namespace
