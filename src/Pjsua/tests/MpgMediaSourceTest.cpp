#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Pjsua/MpgMediaSource.h"
#include "Utils/TextEncodings.h"

// MP3 files made by ffmpeg's libmp3lame, decoded by the source.
namespace {

namespace fs = std::filesystem;
using Pjsua::MpgMediaSource;

class MpgMediaSourceTest : public ::testing::Test {
protected:
    MpgMediaSourceTest() : m_dir(fs::temp_directory_path() / ("mpg-test-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_dir);
    }
    ~MpgMediaSourceTest() override { fs::remove_all(m_dir); }

    // A sine of seconds at rate and channels.
    fs::path MakeMp3(const std::string& name, int rate, int channels, double seconds) const
    {
        const fs::path path = m_dir / name;
        const std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=" +
                                std::to_string(rate) + ":duration=" + std::to_string(seconds) + " -ac " +
                                std::to_string(channels) + " -c:a libmp3lame -b:a 64k " + path.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return path;
    }

    fs::path m_dir;
};

struct FormatCase {
    int rate;
    int channels;
    double seconds;
    PjShared::PjAudioParams format;
    std::int64_t durationMs;
};

class MpgFormatTest : public MpgMediaSourceTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(MpgFormatTest, GivesTheFilesFormatIn20MsFramesAndWholeFramesOfDuration)
{
    const FormatCase& c = GetParam();
    MpgMediaSource src(MakeMp3("f.mp3", c.rate, c.channels, c.seconds).wstring());
    EXPECT_EQ(src.AudioParams(), c.format) << src.AudioParams().ToString();
    EXPECT_EQ(src.Duration(), c.durationMs);
}

INSTANTIATE_TEST_SUITE_P(Files, MpgFormatTest,
                         ::testing::Values(FormatCase{16000, 1, 1.03, {1, 16000, 16, 320}, 1020},
                                           FormatCase{44100, 2, 1.0, {2, 44100, 16, 1764}, 1000}));

TEST_F(MpgMediaSourceTest, DeliversEverySampleAndReportsTheEndWithTheSecondDone)
{
    MpgMediaSource src(MakeMp3("a.mp3", 16000, 1, 0.5).wstring());
    std::vector<short> buffer(320);
    const NyDsp::RawFrame<short> f(buffer.data(), 320);
    std::int64_t total = 0;
    double energy = 0;
    int frames = 0;
    MpgMediaSource::NextFrameResult r;
    for (; frames < 1000; ++frames) {
        r = src.NextFrame(f);
        if (r.m_end)
            break;
        total += r.m_count;
        for (int i = 0; i < r.m_count; ++i)
            energy += double(buffer[i]) * buffer[i];
    }
    ASSERT_TRUE(r.m_end);
    EXPECT_EQ(r.m_count, 0);
    EXPECT_EQ(total, 8000);
    EXPECT_GT(energy / double(total), 1e6) << "a sine, not silence";
    EXPECT_TRUE(src.NextFrame(f).m_end);
}

TEST_F(MpgMediaSourceTest, SeeksToTheWholeSecond)
{
    MpgMediaSource src(MakeMp3("s.mp3", 16000, 1, 3.0).wstring());
    EXPECT_EQ(src.Seek(2500), 2500);
    std::vector<short> buffer(320);
    std::int64_t rest = 0;
    for (int i = 0; i < 1000; ++i) {
        const auto r = src.NextFrame(NyDsp::RawFrame<short>(buffer.data(), 320));
        rest += r.m_count;
        if (r.m_end)
            break;
    }
    // Seeking lands on a decoder frame (1152 samples at most) at or before the second.
    EXPECT_GE(rest, 16000);
    EXPECT_LE(rest, 16000 + 1152 + 576);
}

TEST_F(MpgMediaSourceTest, AMissingOrUndecodableFileRaisesTheLibrarysError)
{
    try {
        MpgMediaSource src((m_dir / "none.mp3").wstring());
        FAIL();
    } catch (const MpgMediaSource::Mpg123MediaStreamException& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("mpg123 error '"), std::string::npos) << what;
        EXPECT_NE(what.find("' in mpg123_open"), std::string::npos) << what;
    }
    for (const std::string& bytes : {std::string(), std::string("ID3 not really a sound"), std::string(5000, '\x55')}) {
        const fs::path path = m_dir / "bad.mp3";
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_THROW(MpgMediaSource src(path.wstring()), MpgMediaSource::Mpg123MediaStreamException) << bytes.size();
    }
}

TEST_F(MpgMediaSourceTest, TellsItsTracerEachCall)
{
    struct Tracer : MpgMediaSource::ITracer {
        explicit Tracer(std::string& log) : m_log(log) {}
        void OnCall(const char* name) override { m_log += std::string(name) + ";"; }
        std::string& m_log;
    };
    std::string log;
    MpgMediaSource src(MakeMp3("t.mp3", 8000, 1, 0.2).wstring(), std::make_unique<Tracer>(log));
    std::vector<short> buffer(160);
    src.NextFrame(NyDsp::RawFrame<short>(buffer.data(), 160));
    src.Duration();
    src.AudioParams();
    src.Seek(0);
    EXPECT_EQ(log, "NextFrame;Duration;AudioParams;Seek;");
}

}  // namespace
