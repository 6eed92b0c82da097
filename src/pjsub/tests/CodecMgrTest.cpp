// Codec manager and codec registration: order, lookups, default parameters, the table limit,
// factory lifetime across endpoint re-creation and the Opus hook.
#include "CoreTestEnv.h"

#include <pjmedia-codec.h>

#include <string>
#include <vector>

using namespace CoreTest;

namespace {

// Log of fake-factory callbacks: FakeEnum, FakeDealloc and FakeDestroy append to it. SetUp clears
// it, so each test sees only its own calls and can compare their order.
std::vector<std::string> g_events;

// A factory with a configurable descriptor list, recording its calls.
struct FakeFactory {
    // Embedded pjmedia factory handed to the manager. SetUp points its factory_data back at the
    // owning FakeFactory, which is how every callback finds its own descriptors and tag.
    pjmedia_codec_factory base;
    // Descriptors this factory enumerates and accepts. The list starts empty, so a fresh fake
    // offers nothing and refuses every test_alloc.
    std::vector<pjmedia_codec_info> infos;
    // Set to "f0".."f3" in SetUp and prefixed to every event, e.g. "f1:dealloc".
    std::string tag;
};

// The destroy op gets no factory argument, so FakeDestroy<N> finds its fake through slot N. SetUp
// fills the slots with the current fixture's members, so they are meaningful only while a test
// runs.
FakeFactory *g_fakes[4];

// Works only for factories whose factory_data was set to their FakeFactory, as SetUp does.
FakeFactory *Self(pjmedia_codec_factory *f)
{
    return static_cast<FakeFactory*>(f->factory_data);
}

// The name is compared without case; clock and channels must be equal; pt and force_mono are
// ignored. So "FAKE" with pt 96 matches a stored "fake" with pt 100, as the default-param test
// relies on.
bool SameDescriptor(const pjmedia_codec_info& a, const pjmedia_codec_info& b)
{
    return pj_stricmp(&a.encoding_name, &b.encoding_name) == 0 && a.clock_rate == b.clock_rate &&
           a.channel_cnt == b.channel_cnt;
}

// Linear search of the descriptor list. An empty list refuses everything with
// PJMEDIA_CODEC_EUNSUP.
pj_status_t FakeTestAlloc(pjmedia_codec_factory *f, const pjmedia_codec_info *info)
{
    for (const pjmedia_codec_info& i : Self(f)->infos) {
        if (SameDescriptor(i, *info))
            return PJ_SUCCESS;
    }
    return PJMEDIA_CODEC_EUNSUP;
}

// Fills only clock, channels, bit rates and ptime, for descriptors FakeTestAlloc accepts. All
// other fields stay as the caller passed them.
pj_status_t FakeDefaultAttr(pjmedia_codec_factory *f, const pjmedia_codec_info *info, pjmedia_codec_param *p)
{
    if (FakeTestAlloc(f, info) != PJ_SUCCESS)
        return PJMEDIA_CODEC_EUNSUP;
    p->info.clock_rate = info->clock_rate;
    p->info.channel_cnt = info->channel_cnt;
    p->info.avg_bps = 40000;
    p->info.max_bps = 20000;   // below avg: the manager raises it
    p->info.frm_ptime = 20;
    return PJ_SUCCESS;
}

// Logs the room the manager offers before filling it, so a test can check that capacity (for
// example "f0:enum:32"). It then copies at most that many descriptors and writes back how many it
// copied.
pj_status_t FakeEnum(pjmedia_codec_factory *f, unsigned *count, pjmedia_codec_info codecs[])
{
    g_events.push_back(Self(f)->tag + ":enum:" + std::to_string(*count));
    unsigned n = 0;
    for (const pjmedia_codec_info& i : Self(f)->infos) {
        // Stops at the offered room so codecs[] is never written past its end.
        if (n == *count)
            break;
        codecs[n++] = i;
    }
    *count = n;
    return PJ_SUCCESS;
}

// One codec object shared by every fake. FakeAlloc hands out this same address each time and only
// restamps its factory.
pjmedia_codec g_fakeCodec;

// Ignores the descriptor. It records the factory in the codec so that
// pjmedia_codec_mgr_dealloc_codec can route the codec back to it.
pj_status_t FakeAlloc(pjmedia_codec_factory *f, const pjmedia_codec_info *, pjmedia_codec **p)
{
    g_fakeCodec.factory = f;
    *p = &g_fakeCodec;
    return PJ_SUCCESS;
}

pj_status_t FakeDealloc(pjmedia_codec_factory *f, pjmedia_codec *)
{
    g_events.push_back(Self(f)->tag + ":dealloc");
    return PJ_SUCCESS;
}

// One instantiation per fake slot, because the destroy op takes no arguments here. N selects the
// tag through g_fakes.
template <int N>
pj_status_t FakeDestroy()
{
    g_events.push_back(g_fakes[N]->tag + ":destroy");
    return PJ_SUCCESS;
}

// Four op tables that differ only in their destroy entry, one per fake. The entries are
// positional, in the field order of pjmedia_codec_factory_op.
pjmedia_codec_factory_op g_fakeOps[] = {
    {&FakeTestAlloc, &FakeDefaultAttr, &FakeEnum, &FakeAlloc, &FakeDealloc, &FakeDestroy<0>},
    {&FakeTestAlloc, &FakeDefaultAttr, &FakeEnum, &FakeAlloc, &FakeDealloc, &FakeDestroy<1>},
    {&FakeTestAlloc, &FakeDefaultAttr, &FakeEnum, &FakeAlloc, &FakeDealloc, &FakeDestroy<2>},
    {&FakeTestAlloc, &FakeDefaultAttr, &FakeEnum, &FakeAlloc, &FakeDealloc, &FakeDestroy<3>},
};

// Starts from a zeroed descriptor, so every field not set here is zero. mono defaults to 0, and
// only the Opus case sets force_mono.
pjmedia_codec_info Info(const char *name, unsigned pt, unsigned clock, unsigned channels, pj_uint32_t mono = 0)
{
    pjmedia_codec_info i = {};
    i.type = PJMEDIA_TYPE_AUDIO;
    i.pt = pt;
    i.encoding_name = Str(name);
    i.clock_rate = clock;
    i.channel_cnt = channels;
    i.force_mono = mono;
    return i;
}

// Formats as name/clock/channels, e.g. "PCMU/8000/1". The result is copied into a std::string
// before the local buffer goes out of scope.
std::string Id(const pjmedia_codec_info& info)
{
    char id[32];
    return pjmedia_codec_info_to_id(&info, id, sizeof(id));
}

class CodecMgrTest : public EndpointFixture {
protected:
    // Runs the base setup first so the endpoint exists. It then rebuilds all four fakes: zeroed
    // factory, back-pointer, op table and tag, and publishes them in g_fakes for FakeDestroy.
    void SetUp() override
    {
        EndpointFixture::SetUp();
        g_events.clear();
        for (int i = 0; i < 4; ++i) {
            m_fakes[i].base = pjmedia_codec_factory();
            m_fakes[i].base.factory_data = &m_fakes[i];
            m_fakes[i].base.op = &g_fakeOps[i];
            m_fakes[i].tag = "f" + std::to_string(i);
            g_fakes[i] = &m_fakes[i];
        }
    }
    // Clears the Opus hook before the endpoint is torn down, so a hook installed by one test does
    // not run during later tests' registrations.
    void TearDown() override
    {
        pjmedia_codec_opus_init_hook = nullptr;
        EndpointFixture::TearDown();
    }
    // Enumerates with room for the whole table. Each entry becomes "id pt", e.g. "PCMA/8000/1 8",
    // in table order.
    std::vector<std::string> Ids()
    {
        pjmedia_codec_info info[PJMEDIA_CODEC_MGR_MAX_CODECS];
        unsigned count = PJ_ARRAY_SIZE(info);
        EXPECT_EQ(pjmedia_codec_mgr_enum_codecs(Mgr(), &count, info, nullptr), PJ_SUCCESS);
        std::vector<std::string> ids;
        for (unsigned i = 0; i < count; ++i)
            ids.push_back(Id(info[i]) + " " + std::to_string(info[i].pt));
        return ids;
    }

    // Registered with the manager by address, so they stay in place for the fixture's lifetime.
    FakeFactory m_fakes[4];
};

// Speex, iLBC, GSM, G.711, G.722, L16, SILK (narrowband and wideband).
const std::vector<std::string> kBuiltin = {
    "speex/8000/1 97",    "speex/16000/1 98",   "speex/32000/1 99",   "iLBC/8000/1 104",
    "GSM/8000/1 3",       "PCMU/8000/1 0",      "PCMA/8000/1 8",      "G722/16000/1 9",
    "L16/44100/1 11",     "L16/44100/2 10",     "L16/8000/1 120",     "L16/8000/2 121",
    "L16/16000/1 122",    "L16/16000/2 123",    "SILK/8000/1 100",    "SILK/16000/1 102",
};

// Registration order fixes the table order. Registering a second time must neither duplicate nor
// reorder the 16 entries.
TEST_F(CodecMgrTest, RegistersBuiltinCodecsInOrder)
{
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    EXPECT_EQ(Ids(), kBuiltin);
    // A second registration within the same endpoint life changes nothing.
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    EXPECT_EQ(Ids(), kBuiltin);
}

// A null endpoint is rejected. The config defaults are checked, and iLBC mode 25 is refused. The
// refusal must leave the table empty, with nothing partly registered; mode 20 is then accepted.
TEST_F(CodecMgrTest, RegistrationChecksItsArguments)
{
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(nullptr, nullptr), PJ_EINVAL);
    pjmedia_audio_codec_config cfg;
    pjmedia_audio_codec_config_default(&cfg);
    EXPECT_EQ(cfg.speex.quality, 8);
    EXPECT_EQ(cfg.speex.complexity, 2);
    EXPECT_EQ(cfg.ilbc.mode, 30u);
    cfg.ilbc.mode = 25;
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, &cfg), PJ_EINVAL);
    EXPECT_TRUE(Ids().empty());
    cfg.ilbc.mode = 20;
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, &cfg), PJ_SUCCESS);
}

// When set, OpusHook registers this factory from inside the registration call.
pjmedia_codec_factory *g_hookFactory = nullptr;
// Returned by the hook, whatever its own registration returned.
pj_status_t g_hookResult = PJ_SUCCESS;
int g_hookCalls = 0;

// Counts its calls and optionally registers g_hookFactory with the endpoint's manager. The status
// of that registration is discarded; only g_hookResult is returned.
pj_status_t OpusHook(pjmedia_endpt *endpt)
{
    ++g_hookCalls;
    if (g_hookFactory)
        pjmedia_codec_mgr_register_factory(pjmedia_endpt_get_codec_mgr(endpt), g_hookFactory);
    return g_hookResult;
}

// The hook is called exactly once, after the built-ins. Its two descriptors are appended after the
// 16 built-ins in the order FakeEnum returns them.
TEST_F(CodecMgrTest, OpusHookRunsLastAndItsStatusIsTheResult)
{
    // The first descriptor has force_mono set to 1, which the lookup below must see preserved.
    m_fakes[0].infos = {Info("opus", 106, 48000, 2, 1), Info("opus", 105, 16000, 1)};
    g_hookFactory = &m_fakes[0].base;
    g_hookResult = PJ_SUCCESS;
    g_hookCalls = 0;
    pjmedia_codec_opus_init_hook = &OpusHook;
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    EXPECT_EQ(g_hookCalls, 1);
    std::vector<std::string> expected = kBuiltin;
    expected.push_back("opus/48000/2 106");
    expected.push_back("opus/16000/1 105");
    EXPECT_EQ(Ids(), expected);

    // The descriptor is copied whole, force_mono included.
    const pjmedia_codec_info *info = nullptr;
    ASSERT_EQ(pjmedia_codec_mgr_get_codec_info(Mgr(), 106, &info), PJ_SUCCESS);
    EXPECT_EQ(info->force_mono, 1u);
}

// The hook fails without registering anything. The call returns the hook's error, but the
// built-ins registered before it stay in the table.
TEST_F(CodecMgrTest, OpusHookErrorIsReturnedAfterTheOthersRegistered)
{
    g_hookFactory = nullptr;
    g_hookResult = PJMEDIA_CODEC_EFAILED;
    pjmedia_codec_opus_init_hook = &OpusHook;
    EXPECT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJMEDIA_CODEC_EFAILED);
    EXPECT_EQ(Ids(), kBuiltin);
}

TEST_F(CodecMgrTest, TableHoldsThirtyTwoDescriptors)
{
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    // Fills the table exactly: 32 minus 16 built-ins gives 16 fake descriptors. Each gets its own
    // clock, 8000 to 8015, so no two are the same descriptor.
    for (unsigned i = 0; i < PJMEDIA_CODEC_MGR_MAX_CODECS - kBuiltin.size(); ++i)
        m_fakes[0].infos.push_back(Info("x", 96, 8000 + i, 1));
    ASSERT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[0].base), PJ_SUCCESS);
    EXPECT_EQ(Ids().size(), 32u);
    // The manager offers the enum callback room for 32 even though only 16 slots were free.
    EXPECT_EQ(g_events.front(), "f0:enum:32") << "the factory is offered room for 32";

    m_fakes[1].infos = {Info("y", 97, 8000, 1)};
    // One descriptor more than fits must be refused whole. The table stays at 32, and the refused
    // descriptor is not findable afterwards.
    EXPECT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[1].base), PJ_ETOOMANY);
    EXPECT_EQ(Ids().size(), 32u);
    const pjmedia_codec_info *p[1];
    unsigned count = 1;
    EXPECT_EQ(pjmedia_codec_mgr_find_codecs_by_id(Mgr(), &m_fakes[1].infos[0].encoding_name, &count, p, nullptr),
              PJ_ENOTFOUND);

    // Room comes back when a factory leaves.
    ASSERT_EQ(pjmedia_codec_mgr_unregister_factory(Mgr(), &m_fakes[0].base), PJ_SUCCESS);
    EXPECT_EQ(Ids(), kBuiltin);
    EXPECT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[1].base), PJ_SUCCESS);
    EXPECT_EQ(pjmedia_codec_mgr_unregister_factory(Mgr(), &m_fakes[0].base), PJ_ENOTFOUND);
}

TEST_F(CodecMgrTest, FactoryNeedsADestroyOpAndRegistersOnce)
{
    // A copy of f0's op table with no destroy entry; the manager must refuse such a factory with
    // PJ_ENOTSUP. The original table is restored before the next registration.
    pjmedia_codec_factory_op noDestroy = g_fakeOps[0];
    noDestroy.destroy = nullptr;
    m_fakes[0].base.op = &noDestroy;
    EXPECT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[0].base), PJ_ENOTSUP);
    m_fakes[0].base.op = &g_fakeOps[0];
    m_fakes[0].infos = {Info("z", 99, 8000, 1)};
    EXPECT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[0].base), PJ_SUCCESS);
    // Registering the same factory twice gives PJ_EEXISTS, and the table still holds its single
    // descriptor.
    EXPECT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[0].base), PJ_EEXISTS);
    EXPECT_EQ(Ids().size(), 1u);
}

// A search string and the ids expected back, in table order.
struct FindCase {
    const char *id;
    std::vector<std::string> found;
};

// Lets gtest print a case by its search string in failure messages.
std::ostream& operator<<(std::ostream& os, const FindCase& c)
{
    return os << '"' << c.id << '"';
}

class CodecFindTest : public CodecMgrTest, public ::testing::WithParamInterface<FindCase> {};

// Every hit must report the default priority PJMEDIA_CODEC_PRIO_NORMAL. The status is PJ_ENOTFOUND
// exactly when nothing matched.
TEST_P(CodecFindTest, MatchesIdPrefixIgnoringCase)
{
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    // Sized to the table maximum so the room given never cuts the result short.
    const pjmedia_codec_info *p[PJMEDIA_CODEC_MGR_MAX_CODECS];
    unsigned prio[PJMEDIA_CODEC_MGR_MAX_CODECS];
    unsigned count = PJ_ARRAY_SIZE(p);
    pj_str_t id = Str(GetParam().id);
    pj_status_t status = pjmedia_codec_mgr_find_codecs_by_id(Mgr(), &id, &count, p, prio);
    std::vector<std::string> found;
    for (unsigned i = 0; i < count; ++i) {
        found.push_back(Id(*p[i]));
        EXPECT_EQ(prio[i], static_cast<unsigned>(PJMEDIA_CODEC_PRIO_NORMAL));
    }
    EXPECT_EQ(found, GetParam().found);
    EXPECT_EQ(status, found.empty() ? PJ_ENOTFOUND : PJ_SUCCESS);
}

// Matching is a case-insensitive prefix of the id. "l16/8000" hits both channel counts, and
// "speex/16" hits only the 16000 entry. A search longer than any id, such as "PCMU/8000/1/extra",
// hits nothing, and the empty string hits all 16 entries in order.
INSTANTIATE_TEST_SUITE_P(Ids, CodecFindTest, ::testing::Values(
    FindCase{"pcmu", {"PCMU/8000/1"}},
    FindCase{"PCMA/8000/1", {"PCMA/8000/1"}},
    FindCase{"l16/8000", {"L16/8000/1", "L16/8000/2"}},
    FindCase{"L16/16000/2", {"L16/16000/2"}},
    FindCase{"PCMU/8000/1/extra", {}},
    FindCase{"speex/16", {"speex/16000/1"}},
    FindCase{"ilbc", {"iLBC/8000/1"}},
    FindCase{"silk", {"SILK/8000/1", "SILK/16000/1"}},
    FindCase{"SILK/12000", {}},
    FindCase{"", {"speex/8000/1", "speex/16000/1", "speex/32000/1", "iLBC/8000/1", "GSM/8000/1", "PCMU/8000/1",
                  "PCMA/8000/1", "G722/16000/1", "L16/44100/1", "L16/44100/2", "L16/8000/1", "L16/8000/2",
                  "L16/16000/1", "L16/16000/2", "SILK/8000/1", "SILK/16000/1"}}));

// Six L16 entries match, but the room of 2 caps the result at the first two in table order. The
// call still returns PJ_SUCCESS.
TEST_F(CodecMgrTest, FindRespectsTheRoomGiven)
{
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    const pjmedia_codec_info *p[2];
    unsigned count = 2;
    pj_str_t id = Str("L16");
    ASSERT_EQ(pjmedia_codec_mgr_find_codecs_by_id(Mgr(), &id, &count, p, nullptr), PJ_SUCCESS);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Id(*p[1]), "L16/44100/2");
}

// Looks up the static payload types 8, 3 and 9. Payload type 18 has no entry.
TEST_F(CodecMgrTest, LooksUpStaticPayloadTypes)
{
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    const pjmedia_codec_info *info = nullptr;
    ASSERT_EQ(pjmedia_codec_mgr_get_codec_info(Mgr(), 8, &info), PJ_SUCCESS);
    EXPECT_EQ(Id(*info), "PCMA/8000/1");
    ASSERT_EQ(pjmedia_codec_mgr_get_codec_info(Mgr(), 3, &info), PJ_SUCCESS);
    EXPECT_EQ(Id(*info), "GSM/8000/1");
    ASSERT_EQ(pjmedia_codec_mgr_get_codec_info(Mgr(), 9, &info), PJ_SUCCESS);
    EXPECT_EQ(Id(*info), "G722/16000/1");
    EXPECT_EQ(pjmedia_codec_mgr_get_codec_info(Mgr(), 18, &info), PJ_ENOTFOUND) << "G.729 is not built";
}

// PCMU defaults: 10 ms frames, 2 per packet, 64000 bps. A name no factory accepts gives
// PJMEDIA_CODEC_EUNSUP.
TEST_F(CodecMgrTest, DefaultParamComesFromTheFirstAcceptingFactory)
{
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    pjmedia_codec_param param;
    pjmedia_codec_info pcmu = Info("PCMU", 0, 8000, 1);
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &pcmu, &param), PJ_SUCCESS);
    EXPECT_EQ(param.info.clock_rate, 8000u);
    EXPECT_EQ(param.info.frm_ptime, 10);
    EXPECT_EQ(param.setting.frm_per_pkt, 2);
    EXPECT_EQ(param.info.avg_bps, 64000u);

    pjmedia_codec_info unknown = Info("G729", 18, 8000, 1);
    EXPECT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &unknown, &param), PJMEDIA_CODEC_EUNSUP);

    // The fake is registered after the built-ins and is the only factory accepting "fake"/16000/1.
    // Its max_bps of 20000 comes back as the 40000 avg_bps.
    m_fakes[0].infos = {Info("fake", 100, 16000, 1)};
    ASSERT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[0].base), PJ_SUCCESS);
    pjmedia_codec_info fake = Info("FAKE", 96, 16000, 1);
    ASSERT_EQ(pjmedia_codec_mgr_get_default_param(Mgr(), &fake, &param), PJ_SUCCESS);
    EXPECT_EQ(param.info.max_bps, 40000u) << "max_bps raised to avg_bps";
}

// Allocation goes to the factory that accepts the descriptor, here f1 for "B" despite the case.
// Deallocation follows codec->factory back to f1.
TEST_F(CodecMgrTest, AllocAndDeallocGoThroughTheFactory)
{
    m_fakes[0].infos = {Info("a", 100, 8000, 1)};
    m_fakes[1].infos = {Info("b", 101, 8000, 1)};
    ASSERT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[0].base), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[1].base), PJ_SUCCESS);
    pjmedia_codec *codec = nullptr;
    pjmedia_codec_info b = Info("B", 101, 8000, 1);
    ASSERT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &b, &codec), PJ_SUCCESS);
    EXPECT_EQ(codec->factory, &m_fakes[1].base);
    ASSERT_EQ(pjmedia_codec_mgr_dealloc_codec(Mgr(), codec), PJ_SUCCESS);
    EXPECT_EQ(g_events.back(), "f1:dealloc");
    pjmedia_codec_info c = Info("c", 102, 8000, 1);
    // The codec pointer still holds the previous allocation here, so the expectation that follows
    // checks that a failed allocation resets the output to null.
    EXPECT_EQ(pjmedia_codec_mgr_alloc_codec(Mgr(), &c, &codec), PJMEDIA_CODEC_EUNSUP);
    EXPECT_EQ(codec, nullptr);
}

// Three fakes with distinct clocks are registered in order. The event log is cleared first, so it
// holds only the destroy calls made by pjmedia_endpt_destroy.
TEST_F(CodecMgrTest, EndpointDestroyCallsEveryFactoryDestroyInRegistrationOrder)
{
    for (int i = 0; i < 3; ++i) {
        m_fakes[i].infos = {Info("n", 100 + i, 8000 + i, 1)};
        ASSERT_EQ(pjmedia_codec_mgr_register_factory(Mgr(), &m_fakes[i].base), PJ_SUCCESS);
    }
    g_events.clear();
    ASSERT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
    // The handle is invalid after destroy.
    m_endpt = nullptr;
    EXPECT_EQ(g_events, (std::vector<std::string>{"f0:destroy", "f1:destroy", "f2:destroy"}));
}

// Destroying the endpoint empties the table. Registering on the new endpoint must give the full
// built-in list again, so nothing from the earlier registration suppresses it.
TEST_F(CodecMgrTest, CodecsRegisterAgainAfterEndpointRecreation)
{
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_endpt_destroy(m_endpt), PJ_SUCCESS);
    ASSERT_EQ(pjmedia_endpt_create(Factory(), nullptr, 1, &m_endpt), PJ_SUCCESS);
    EXPECT_TRUE(Ids().empty());
    ASSERT_EQ(pjmedia_codec_register_audio_codecs(m_endpt, nullptr), PJ_SUCCESS);
    EXPECT_EQ(Ids(), kBuiltin);
}

// Cloning must deep-copy the fmtp strings into the pool. After cloning, changing the source buffer
// must not show in the copy, and the copy's value pointer must differ from the source's. A null
// source yields null.
TEST_F(CodecMgrTest, ParamCloneCopiesFmtpStrings)
{
    pj_pool_t *pool = pjmedia_endpt_create_pool(m_endpt, "clone", 1024, 1024);
    pjmedia_codec_param src = {};
    char name[] = "useinbandfec", val[] = "1";
    src.setting.dec_fmtp.cnt = 1;
    src.setting.dec_fmtp.param[0].name = pj_str(name);
    src.setting.dec_fmtp.param[0].val = pj_str(val);
    src.info.clock_rate = 48000;
    pjmedia_codec_param *copy = pjmedia_codec_param_clone(pool, &src);
    ASSERT_NE(copy, nullptr);
    // Changes the source name after cloning; the copy must still read "useinbandfec".
    name[0] = 'X';
    EXPECT_EQ(copy->info.clock_rate, 48000u);
    ASSERT_EQ(copy->setting.dec_fmtp.cnt, 1);
    EXPECT_EQ(pj_strcmp2(&copy->setting.dec_fmtp.param[0].name, "useinbandfec"), 0);
    EXPECT_NE(copy->setting.dec_fmtp.param[0].val.ptr, val);
    EXPECT_EQ(pjmedia_codec_param_clone(pool, nullptr), nullptr);
    pj_pool_release(pool);
}

// The channel count appears even for mono, e.g. "PCMU/8000/1". With an 8-byte buffer the call must
// return the 7-character "speex/1" plus its terminator.
TEST_F(CodecMgrTest, IdAlwaysCarriesTheChannelCount)
{
    EXPECT_EQ(Id(Info("PCMU", 0, 8000, 1)), "PCMU/8000/1");
    EXPECT_EQ(Id(Info("opus", 106, 48000, 2)), "opus/48000/2");
    char small[8];
    pjmedia_codec_info info = Info("speex", 97, 16000, 1);
    EXPECT_STREQ(pjmedia_codec_info_to_id(&info, small, sizeof(small)), "speex/1");
}

} // namespace
