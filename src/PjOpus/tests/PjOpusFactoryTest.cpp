#include "PjOpusTestEnv.h"

#include "AppUtils/AppConfig.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace PjOpusTest;

std::string PjText(const pj_str_t& s)
{
    return std::string(s.ptr, static_cast<std::size_t>(s.slen));
}

std::vector<std::string> OpusIds(pjmedia_codec_mgr* mgr)
{
    unsigned count = PJMEDIA_CODEC_MGR_MAX_CODECS;
    pjmedia_codec_info info[PJMEDIA_CODEC_MGR_MAX_CODECS];
    EXPECT_EQ(pjmedia_codec_mgr_enum_codecs(mgr, &count, info, nullptr), PJ_SUCCESS);
    std::vector<std::string> ids;
    for (unsigned i = 0; i < count; ++i) {
        if (pj_stricmp2(&info[i].encoding_name, "opus") == 0)
            ids.push_back(PjText(info[i].encoding_name) + "/" + std::to_string(info[i].clock_rate) + "/" +
                          std::to_string(info[i].channel_cnt) + " pt " + std::to_string(info[i].pt) + " mono " +
                          std::to_string(info[i].force_mono));
    }
    return ids;
}

std::string Fmtp(const pjmedia_codec_fmtp& f)
{
    std::string out;
    for (unsigned i = 0; i < f.cnt; ++i)
        out += PjText(f.param[i].name) + "=" + PjText(f.param[i].val) + ";";
    return out;
}

TEST(OpusFactory, RegistersThroughTheHookWithItsThreeDescriptors)
{
    EndpointEnv env;
    ASSERT_NE(env.Factory(), nullptr);
    EXPECT_EQ(OpusIds(env.Mgr()), (std::vector<std::string>{"opus/48000/2 pt 106 mono 1", "opus/48000/1 pt 105 mono 0",
                                                             "opus/16000/1 pt 104 mono 0"}));
}

TEST(OpusFactory, LegacyMakesNoFactoryAndTheFallbackRegisters)
{
    EndpointEnv env(Options{{"legacy", "1"}});
    EXPECT_EQ(env.Factory(), nullptr);
    EXPECT_EQ(OpusIds(env.Mgr()), (std::vector<std::string>{"opus/16000/1 pt 104 mono 0"}));
    EXPECT_EQ(pjmedia_stream_codec_proxy_hook, &PjOpus::Codec::GetCodecExtendedOp);
    // The fallback's codecs get no extended operations.
    pjmedia_codec* codec = env.Open(104, 16000, 1);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(pjmedia_stream_codec_proxy_hook(codec), nullptr);
    env.Free(codec);
}

struct DefaultCase {
    unsigned m_pt;
    unsigned m_clock;
    unsigned m_channels;
    const char* m_options;  // "FecLoss=-1" or ""
    const char* m_fmtp;
};

// Printed by its fields: the bytes gtest would print include the padding.
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << "pt " << c.m_pt << ", " << c.m_options; }

class OpusFactoryDefaults : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(OpusFactoryDefaults, ParametersAndFmtp)
{
    const DefaultCase& c = GetParam();
    std::map<std::string, std::string> options;
    if (*c.m_options)
        options["FecLoss"] = "-1";
    EndpointEnv env(options);
    pjmedia_codec_info info = Info("opus", c.m_pt, c.m_clock, c.m_channels);
    pjmedia_codec_param p;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(env.Mgr(), &info, &p), PJ_SUCCESS);
    EXPECT_EQ(p.info.clock_rate, c.m_clock);
    EXPECT_EQ(p.info.channel_cnt, c.m_channels);
    EXPECT_EQ(p.info.avg_bps, 20000u);
    EXPECT_EQ(p.info.max_bps, 40000u);
    EXPECT_EQ(p.info.max_rx_frame_size, 1012u);
    EXPECT_EQ(p.info.frm_ptime, 20);
    EXPECT_EQ(p.info.enc_ptime, 0);
    EXPECT_EQ(p.info.pcm_bits_per_sample, 16);
    EXPECT_EQ(p.info.pt, c.m_pt);
    EXPECT_EQ(p.setting.frm_per_pkt, 1);
    EXPECT_EQ(p.setting.vad, 0u);
    EXPECT_EQ(p.setting.plc, *c.m_options ? 0u : 1u);
    EXPECT_EQ(p.setting.enc_fmtp.cnt, 0);
    EXPECT_EQ(Fmtp(p.setting.dec_fmtp), c.m_fmtp);
    // The interface hands out the settings these parameters come from.
    const PjOpus::OpusCodecConfig& config = static_cast<PjOpus::IOpusCodec*>(env.Factory())->GetConfig();
    EXPECT_EQ(config.m_fecLoss, *c.m_options ? -1 : 15);
    EXPECT_EQ(config.m_fecEnabled, p.setting.plc == 1);
    EXPECT_EQ(config.m_maxBitrate, 40000);
    EXPECT_EQ(config.m_encBitrate, 32000);
    // The second answer comes from the cache and is the same record.
    pjmedia_codec_param again;
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(env.Mgr(), &info, &again), PJ_SUCCESS);
    EXPECT_EQ(Fmtp(again.setting.dec_fmtp), c.m_fmtp);
    EXPECT_EQ(again.setting.dec_fmtp.param[0].name.ptr, p.setting.dec_fmtp.param[0].name.ptr);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, OpusFactoryDefaults,
    ::testing::Values(
        DefaultCase{106, 48000, 2, "",
                    "useinbandfec=1;maxplaybackrate=48000;sprop-maxcapturerate=48000;maxaveragebitrate=32000;stereo=0;"
                    "sprop-stereo=0;"},
        DefaultCase{105, 48000, 1, "",
                    "useinbandfec=1;maxplaybackrate=48000;sprop-maxcapturerate=48000;maxaveragebitrate=32000;"},
        DefaultCase{104, 16000, 1, "",
                    "useinbandfec=1;maxplaybackrate=16000;sprop-maxcapturerate=16000;maxaveragebitrate=32000;"},
        DefaultCase{104, 16000, 1, "nofec", "maxplaybackrate=16000;sprop-maxcapturerate=16000;maxaveragebitrate=32000;"}));

struct TestAllocCase {
    const char* m_name;
    unsigned m_clock;
    unsigned m_channels;
    pj_status_t m_status;
};

void PrintTo(const TestAllocCase& c, std::ostream* os) { *os << c.m_name << "/" << c.m_clock; }

class OpusFactoryTestAlloc : public ::testing::TestWithParam<TestAllocCase> {};

TEST_P(OpusFactoryTestAlloc, Answers)
{
    const TestAllocCase& c = GetParam();
    EndpointEnv env;
    pjmedia_codec_factory* f = env.Factory()->PjFactory();
    pjmedia_codec_info info = Info(c.m_name, 104, c.m_clock, c.m_channels);
    EXPECT_EQ(f->op->test_alloc(f, &info), c.m_status);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpusFactoryTestAlloc,
                         ::testing::Values(TestAllocCase{"opus", 8000, 1, PJ_SUCCESS},
                                           TestAllocCase{"opus", 8000, 7, PJ_SUCCESS},
                                           TestAllocCase{"opus", 12000, 2, PJ_SUCCESS},
                                           TestAllocCase{"opus", 24000, 1, PJ_SUCCESS},
                                           TestAllocCase{"opus", 48000, 2, PJ_SUCCESS},
                                           TestAllocCase{"OPUS", 48000, 1, PJMEDIA_CODEC_EUNSUP},
                                           TestAllocCase{"opus", 44100, 1, PJMEDIA_CODEC_EUNSUP},
                                           TestAllocCase{"opus", 32000, 1, PJMEDIA_CODEC_EUNSUP},
                                           TestAllocCase{"speex", 16000, 1, PJMEDIA_CODEC_EUNSUP}));

TEST(OpusFactory, CodecInfoText)
{
    pjmedia_codec_info info = Info("opus", 104, 16000, 1);
    EXPECT_EQ(PjOpus::OpusCodecFactory::CodecInfoToString(&info), "opus/16000 (ch = 1; pt = 104; AUDIO)");
    info.type = PJMEDIA_TYPE_VIDEO;
    info.encoding_name.slen = 0;
    EXPECT_EQ(PjOpus::OpusCodecFactory::CodecInfoToString(&info), "/16000 (ch = 1; pt = 104; UNKNOWN)");
}

// Each device switch rebuilds the endpoint: both factories register again and nothing is kept.
TEST(OpusFactory, TwentyEndpointRebuildsLeaveNothingBehind)
{
    for (int i = 0; i < 20; ++i) {
        const bool legacy = (i % 2) == 1;
        EndpointEnv env(legacy ? std::map<std::string, std::string>{{"legacy", "1"}}
                               : std::map<std::string, std::string>{});
        ASSERT_EQ(OpusIds(env.Mgr()).size(), legacy ? 1u : 3u) << "rebuild " << i;
        pjmedia_codec* codec = env.Open(104, 16000, 1);
        ASSERT_NE(codec, nullptr);
        std::vector<short> pcm = Tone(320, 16000);
        unsigned char out[1500];
        pjmedia_frame in = {};
        in.buf = pcm.data();
        in.size = 640;
        pjmedia_frame o = {};
        o.buf = out;
        EXPECT_EQ(pjmedia_codec_encode(codec, &in, sizeof(out), &o), PJ_SUCCESS);
        EXPECT_GT(o.size, 0u);
        if (!legacy) {
            EXPECT_EQ(env.Factory()->CodecCount(), 1u);
        }
        env.Free(codec);
        if (!legacy) {
            EXPECT_EQ(env.Factory()->CodecCount(), 0u);
        }
    }
    EXPECT_EQ(PjOpus::g_pCodec, nullptr);
}

TEST(OpusFactory, InterfaceAnswersOnlyForLiveCodecs)
{
    EndpointEnv env;
    pjmedia_codec* codec = env.Open(105, 48000, 1);
    ASSERT_NE(codec, nullptr);
    const void* id = codec->codec_data;
    ASSERT_TRUE(env.Factory()->GetCodecInfo(id));
    EXPECT_EQ(env.Factory()->GetCodecInfo(id)->m_text, "EncFec=15%");
    EXPECT_TRUE(env.Factory()->SetBitrate(id, 24000));
    int dummy = 0;
    EXPECT_FALSE(env.Factory()->GetCodecInfo(&dummy));
    EXPECT_FALSE(env.Factory()->SetBitrate(&dummy, 24000));
    env.Factory()->PutRtcpLoss(&dummy, 30);
    env.Free(codec);
    EXPECT_FALSE(env.Factory()->GetCodecInfo(id));
}

// Reports race with codecs being freed and made again (often at the same address): none may
// land in the queue for a codec that is gone.
TEST(OpusFactory, LossReportsNeverOutliveTheirCodec)
{
    EndpointEnv env;
    std::atomic<const void*> current{nullptr};
    std::atomic<bool> stop{false};
    std::thread reporter([&] {
        while (!stop) {
            if (const void* c = current.load())
                env.Factory()->PutRtcpLoss(c, 20);
        }
    });
    for (int i = 0; i < 200; ++i) {
        pjmedia_codec* codec = env.Open(104, 16000, 1);
        ASSERT_NE(codec, nullptr);
        current = codec->codec_data;
        std::this_thread::yield();
        current = nullptr;
        env.Free(codec);
    }
    stop = true;
    reporter.join();
    // Reports for the live codec may overflow the queue; none is left once the codecs are gone.
    const std::string report = env.Factory()->RtcpQueueReport();
    EXPECT_TRUE(report == "OK" || report.rfind("warning!! queue size 0;", 0) == 0) << report;
}

TEST(OpusFactory, CorruptFrameNumberThatIsNoIntegerRefusesTheCodec)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string dir = ::testing::TempDir() + "opus_cfg_" + std::to_string(::getpid());
            std::filesystem::create_directories(dir);
            std::ofstream(dir + "/config.ini") << "OpusDecodeCorruptFrameNum=abc\n";
            AppUtils::AppConfigParams params;
            params.m_configFileName = std::filesystem::path(dir + "/config.ini").wstring();
            AppUtils::AppConfigInstanceSet(params);
            EndpointEnv env;
            pjmedia_codec_info info = Info("opus", 104, 16000, 1);
            pjmedia_codec* codec = nullptr;
            const pj_status_t status = pjmedia_codec_mgr_alloc_codec(env.Mgr(), &info, &codec);
            std::fprintf(stderr, "status %d codecs %zu\n", status, env.Factory()->CodecCount());
            std::exit(status == PJMEDIA_CODEC_EUNSUP && codec == nullptr && env.Factory()->CodecCount() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
