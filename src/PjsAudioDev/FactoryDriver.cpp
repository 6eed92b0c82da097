/*
 * Registers with the library one audio device factory whose devices stand for real ones, and makes
 * a stream proxy for each stream the library opens. The constructor lists the devices, sets the
 * single g_pDriver and registers the creation entry; the library then calls back through
 * g_factoryOp, and each entry finds the driver through Cast. The lifecycle stages must go Created,
 * Inited, Destroyed, in that order. Streams are owned as raw pointers in m_streams under
 * m_streamsMutex, and the library's global indices of this driver's own devices are kept in m_info
 * and looked up again lazily after a refresh.
 */
#include "PjsAudioDev/FactoryDriver.h"

#include <algorithm>
#include <cstring>

#include "ESS/Assert.h"
#include "ESS/ExceptionStackTraceScopedDisabler.h"
#include "ESS/NoReturnException.h"
#include "ESS/Throw.h"
#include "NyLogV2/StandardTags.h"
#include "PjsAudioDev/AudioParamText.h"

namespace PjsAudioDev {

namespace {

iCore::ThreadRunnerFuncProfile RecHostProfile()
{
    iCore::ThreadRunnerFuncProfile profile;
    profile.name = "ProxyDrvBackgroundRecThread";
    profile.priority = QThread::LowPriority;
    return profile;
}

// Set and cleared on the engine thread; the device threads read it only while streams exist.
FactoryDriver* g_pDriver = nullptr;

std::string CText(const char* text, std::size_t capacity)
{
    // The library's name fields may fill their buffer with no terminating zero, so strnlen stops
    // at the capacity.
    return std::string(text, strnlen(text, capacity));
}

pj_status_t kelbry_factory_init(pjmedia_aud_dev_factory* f)
{
    FactoryDriver::Cast(f).OnInit();
    return PJ_SUCCESS;
}

pj_status_t kelbry_factory_destroy(pjmedia_aud_dev_factory* f)
{
    FactoryDriver::Cast(f).OnDestroy();
    return PJ_SUCCESS;
}

unsigned kelbry_factory_get_dev_count(pjmedia_aud_dev_factory* f)
{
    return FactoryDriver::Cast(f).GetDevCount();
}

// GetDevInfo returns a reference into the device, and the record is copied out to the library.
pj_status_t kelbry_factory_get_dev_info(pjmedia_aud_dev_factory* f, unsigned index, pjmedia_aud_dev_info* info)
{
    *info = FactoryDriver::Cast(f).GetDevInfo(index);
    return PJ_SUCCESS;
}

pj_status_t kelbry_factory_default_param(pjmedia_aud_dev_factory* f, unsigned index, pjmedia_aud_param* param)
{
    return FactoryDriver::Cast(f).FillDefaultParam(*param, index);
}

pj_status_t kelbry_factory_create_stream(pjmedia_aud_dev_factory* f, const pjmedia_aud_param* param,
                                         pjmedia_aud_rec_cb rec_cb, pjmedia_aud_play_cb play_cb, void* user_data,
                                         pjmedia_aud_stream** p_aud_strm)
{
    FactoryDriver& driver = FactoryDriver::Cast(f);
    ESS_ASSERT(param != 0);
    // Only AudioStream::Err becomes a status, whose code is 170001..170004 or the library's own;
    // other exception types are not caught here.
    try {
        pjmedia_aud_stream* stream = driver.InitStream(*param, rec_cb, play_cb, user_data);
        // The stream's operation table is set only once construction has succeeded.
        stream->op = &AudioStream::Operations();
        *p_aud_strm = stream;
        return PJ_SUCCESS;
    } catch (const AudioStream::Err& e) {
        return e.Value().code;
    }
}

pj_status_t kelbry_factory_refresh(pjmedia_aud_dev_factory* f)
{
    FactoryDriver::Cast(f).OnRefresh();
    return PJ_SUCCESS;
}

// The entries are positional and follow the field order of pjmedia_aud_dev_factory_op.
pjmedia_aud_dev_factory_op g_factoryOp = {&kelbry_factory_init,         &kelbry_factory_destroy,
                                          &kelbry_factory_get_dev_count, &kelbry_factory_get_dev_info,
                                          &kelbry_factory_default_param, &kelbry_factory_create_stream,
                                          &kelbry_factory_refresh};

}  // namespace

}  // namespace PjsAudioDev

extern "C" pjmedia_aud_dev_factory* pjmedia_kelbry_audio_factory(pj_pool_factory* pf)
{
    // The library keys this driver on this function, which returns the one live driver rather than
    // making a new one, so the driver must exist before registration.
    return PjsAudioDev::FactoryDriver::CreateFactory(pf);
}

namespace PjsAudioDev {

std::unique_ptr<IDriver> IDriver::Create(const DriverInit& init)
{
    return std::make_unique<FactoryDriver>(init);
}

FactoryDriver* FactoryDriver::Current()
{
    return g_pDriver;
}

pjmedia_aud_dev_factory* FactoryDriver::CreateFactory(pj_pool_factory*)
{
    ESS_ASSERT(g_pDriver != 0);
    // OnCreate installs the operation table, so the table is set whenever the library receives the
    // factory.
    g_pDriver->OnCreate();
    return static_cast<pjmedia_aud_dev_factory*>(g_pDriver);
}

FactoryDriver& FactoryDriver::Cast(pjmedia_aud_dev_factory* f)
{
    ESS_ASSERT(f != 0);
    FactoryDriver* p = static_cast<FactoryDriver*>(f);
    // Any factory pointer other than the live driver is a failed assertion.
    ESS_ASSERT(p == g_pDriver);
    return *p;
}

FactoryDriver::FactoryDriver(const DriverInit& init)
    : pjmedia_aud_dev_factory{},
      m_recHost(RecHostProfile()),
      m_log(*init.m_log, "ProxyDrv"),
      m_threadContext(init.m_threadContext),
      m_levelCtrl(init.m_levelCtrl),
      m_profile(init.m_profile),
      m_appPaths(init.m_appPaths),
      m_voiceStages(init.m_voiceStages),
      m_unregisterOnDestroy(init.m_unregisterOnDestroy)
{
    ESS_ASSERT(g_pDriver == 0);
    // g_pDriver is set before registering, because registration may call the creation entry, which
    // reads g_pDriver.
    g_pDriver = this;

    LogDefaultDevicesInfo(PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV);
    LogDefaultDevicesInfo(PJMEDIA_AUD_DEFAULT_CAPTURE_DEV);

    const unsigned rate = m_profile.Lock()->m_preferredSampleRate;
    // With the same id, one device serves both directions. Otherwise the output comes first when
    // valid, then the input, or a dummy input when the input id is invalid; for example, output 3
    // with no input lists [output 3, dummy].
    if (init.m_devInputId == init.m_devOutputId) {
        ESS_ASSERT(init.m_devInputId != PJMEDIA_AUD_INVALID_DEV);
        m_devices.push_back(std::make_unique<Device>(m_log, init.m_devInputId, true, true, rate));
    } else {
        if (init.m_devOutputId != PJMEDIA_AUD_INVALID_DEV)
            m_devices.push_back(std::make_unique<Device>(m_log, init.m_devOutputId, false, true, rate));
        if (init.m_devInputId == PJMEDIA_AUD_INVALID_DEV)
            m_devices.push_back(std::make_unique<Device>(m_log, rate));
        else
            m_devices.push_back(std::make_unique<Device>(m_log, init.m_devInputId, true, false, rate));
    }

    const pj_status_t status = pjmedia_aud_register_factory(&pjmedia_kelbry_audio_factory);
    try {
        if (status != PJ_SUCCESS)
            ESS_THROW(DrvErr, "Can`t register factory.");
        // The device indices are looked up while the factory is registered, and a DrvErr from that
        // lookup unregisters it again below.
        RefreshDriverInformation();
    } catch (...) {
        // A registered factory would outlive this object in the library's list.
        if (status == PJ_SUCCESS)
            pjmedia_aud_unregister_factory(&pjmedia_kelbry_audio_factory);
        // g_pDriver is cleared because a throwing constructor runs no destructor, and the
        // assertion above would otherwise refuse any later driver.
        g_pDriver = nullptr;
        throw;
    }
    LogDeviceList();
}

FactoryDriver::~FactoryDriver()
{
    if (m_unregisterOnDestroy)
        ESS_ASSERT(pjmedia_aud_unregister_factory(pjmedia_kelbry_audio_factory) == PJ_SUCCESS);
    // The library must have destroyed the factory through OnDestroy before this object goes.
    ESS_ASSERT(m_lcStage == lcDestroyed);
    ESS_ASSERT(g_pDriver != 0);
    g_pDriver = nullptr;
}

void FactoryDriver::LogDeviceList()
{
    std::string text = "DeviceList:\n";
    // Each Dev[i] line carries that device's default parameters as AudioParamText formats them.
    for (unsigned i = 0; i < GetDevCount(); ++i) {
        pjmedia_aud_param param{};
        m_devices[i]->GetDefaultParam(param, i);
        text += "\tDev[" + std::to_string(i) + "] " + AudioParamText(param) + "\n";
    }
    m_log.Add(NyLogV2::TagInfo, text.c_str());
}

DriverInformation FactoryDriver::Info() const
{
    ESS_ASSERT(m_info);
    ESS_ASSERT(m_lcStage != lcDestroyed);
    // A refresh only marks the record stale; if FindInformation throws, the flag stays set and the
    // next call tries again.
    if (m_infoStale) {
        m_info = FindInformation();
        m_infoStale = false;
    }
    return *m_info;
}

void FactoryDriver::NextLiveCicleStage(LiveCycle nextStage)
{
    // The stage moves one step and must land on nextStage, so OnCreate, OnInit and OnDestroy must
    // each come once, in that order.
    m_lcStage = static_cast<LiveCycle>(m_lcStage + 1);
    ESS_ASSERT(m_lcStage == nextStage);
}

void FactoryDriver::OnCreate()
{
    m_log.Add(NyLogV2::TagInfo, "FactoryCreate");
    NextLiveCicleStage(lcCreated);
    // From here on, the library calls into this driver through g_factoryOp.
    op = &g_factoryOp;
}

void FactoryDriver::OnInit()
{
    m_log.Add(NyLogV2::TagInfo, "FactoryInit");
    NextLiveCicleStage(lcInited);
}

void FactoryDriver::OnDestroy()
{
    m_log.Add(NyLogV2::TagInfo, "FactoryDestroy");
    // The last stream is taken under the lock, which is released before Delete because Delete
    // takes it again; the loop ends when the list is empty.
    while (true) {
        AudioStream* stream = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_streamsMutex);
            if (m_streams.empty())
                break;
            stream = m_streams.back();
        }
        Delete(stream);
    }
    NextLiveCicleStage(lcDestroyed);
}

const Device& FactoryDriver::GetDev(unsigned localIdx) const
{
    ESS_ASSERT(localIdx < GetDevCount() && "WrongDevIndex");
    return *m_devices[localIdx];
}

const pjmedia_aud_dev_info& FactoryDriver::GetDevInfo(unsigned localIdx) const
{
    ESS_ASSERT(m_lcStage != lcDestroyed);
    m_log.Add(NyLogV2::TagInfo, "GetDevInfo");
    return GetDev(localIdx).Info();
}

unsigned FactoryDriver::GetDeviceLocalIdx(bool input) const
{
    // The first device with the wanted direction wins, so with one shared device both directions
    // give 0; finding none is a no-return failure.
    for (unsigned i = 0; i < GetDevCount(); ++i) {
        if (input ? m_devices[i]->IsInput() : m_devices[i]->IsOutput())
            return i;
    }
    ESS_NO_RETURN();
}

pj_status_t FactoryDriver::FillDefaultParam(pjmedia_aud_param& param, unsigned localIdx) const
{
    ESS_ASSERT(m_lcStage != lcDestroyed);
    const pj_status_t status = GetDev(localIdx).GetDefaultParam(param, localIdx);
    m_log.Add(NyLogV2::TagInfo, "FillDefaultParam({}). {}", localIdx, AudioParamText(param));
    return status;
}

pjmedia_aud_stream* FactoryDriver::InitStream(const pjmedia_aud_param& param, pjmedia_aud_rec_cb recCb,
                                              pjmedia_aud_play_cb playCb, void* userData)
{
    ESS_ASSERT(m_lcStage != lcDestroyed);
    std::unique_ptr<AudioStream> stream;
    try {
        ESS::ExceptionStackTraceScopedDisabler noTrace;
        // Every stream opens through device 0's real factory, and no stack trace is taken for
        // exceptions thrown while the stream is built.
        stream = std::make_unique<AudioStream>(*this, m_log, GetDev(0).OrigFactory(), param, recCb, playCb, userData);
    } catch (const AudioStream::Err& e) {
        m_log.Add(NyLogV2::TagError, "Can`t create stream. Reason: {} errCode: {}", e.Value().text, e.Value().code);
        throw;
    }
    ESS_ASSERT(stream.get() != 0);
    // Ownership passes to m_streams, and Delete frees the stream.
    AudioStream* p = stream.release();
    std::lock_guard<std::mutex> lock(m_streamsMutex);
    m_streams.push_back(p);
    return static_cast<pjmedia_aud_stream*>(p);
}

// The stream stays listed while it is destroyed: a device thread it forces down may still be
// in a callback, which looks the stream up.
void FactoryDriver::Delete(AudioStream* stream)
{
    {
        std::lock_guard<std::mutex> lock(m_streamsMutex);
        const auto it = std::find(m_streams.begin(), m_streams.end(), stream);
        const long idx = it == m_streams.end() ? -1 : static_cast<long>(it - m_streams.begin());
        // Deleting a stream that is not listed is a failed assertion.
        ESS_ASSERT(idx >= 0);
    }
    m_log.Add(NyLogV2::TagInfo, "Delete(AudioStream*)");
    delete stream;
    std::lock_guard<std::mutex> lock(m_streamsMutex);
    // The stream is looked up again because the lock was released while it was being destroyed.
    m_streams.erase(std::find(m_streams.begin(), m_streams.end(), stream));
}

bool FactoryDriver::StreamExist(const AudioStream* stream) const
{
    ESS_ASSERT(m_lcStage != lcDestroyed);
    std::lock_guard<std::mutex> lock(m_streamsMutex);
    // An empty list is a failed assertion, so callbacks must not arrive once every stream is gone.
    ESS_ASSERT(!m_streams.empty());
    return std::find(m_streams.begin(), m_streams.end(), stream) != m_streams.end();
}

void FactoryDriver::RefreshDriverInformation()
{
    ESS_ASSERT(m_lcStage != lcDestroyed);
    m_log.Add(NyLogV2::TagInfo, "Refresh");
    m_info = FindInformation();
    m_infoStale = false;
}

// The library asks before it lists this driver's devices again, so they are not in its list yet:
// they are looked up at the next Info, once the list is whole.
void FactoryDriver::OnRefresh()
{
    ESS_ASSERT(m_lcStage != lcDestroyed);
    m_log.Add(NyLogV2::TagInfo, "Refresh");
    m_infoStale = true;
}

DriverInformation FactoryDriver::FindInformation() const
{
    DriverInformation info;
    // Global indices are positions in the library's list of all drivers' devices, not this
    // driver's local indices.
    info.m_inputGlobalIdx = static_cast<std::int32_t>(FindOwnGlobalIndex(true));
    info.m_outputGlobalIdx = static_cast<std::int32_t>(FindOwnGlobalIndex(false));
    info.m_clockRate = m_profile.Lock()->m_preferredSampleRate;
    return info;
}

unsigned FactoryDriver::FindOwnGlobalIndex(bool input) const
{
    // Matches by name, taking the first device in the library's list with the same name and a
    // channel count for the wanted direction; entries whose info cannot be read are skipped.
    const std::string name = CText(GetDevInfo(GetDeviceLocalIdx(input)).name, PJMEDIA_AUD_DEV_INFO_NAME_LEN);
    const unsigned count = pjmedia_aud_dev_count();
    for (unsigned i = 0; i < count; ++i) {
        pjmedia_aud_dev_info info{};
        if (pjmedia_aud_dev_get_info(static_cast<pjmedia_aud_dev_index>(i), &info) != PJ_SUCCESS)
            continue;
        if (CText(info.name, sizeof(info.name)) == name && (input ? info.input_count : info.output_count) > 0)
            return i;
    }
    // Thrown when no device matches, for example while the library's list does not yet hold this
    // driver's devices.
    ESS_THROW(DrvErr, "Can`t find own device global index. ");
}

void FactoryDriver::LogDefaultDevicesInfo(pjmedia_aud_dev_index idx)
{
    pjmedia_aud_dev_factory* p_f = nullptr;
    unsigned local_index = 0;
    // idx is a default-device id, which the library resolves to a factory and that factory's local
    // index.
    if (pjmedia_aud_dev_lookup_factory(idx, &p_f, &local_index) != PJ_SUCCESS) {
        m_log.Add(NyLogV2::TagWarning, "Can`t found device with idx={}", idx);
        return;
    }
    ESS_ASSERT(p_f != 0);
    pjmedia_aud_dev_info info{};
    ESS_ASSERT(p_f->op->get_dev_info(p_f, local_index, &info) == PJ_SUCCESS);
    m_log.Add(NyLogV2::TagInfo, "{} {}@{}", idx, CText(info.driver, sizeof(info.driver)),
              CText(info.name, sizeof(info.name)));
}

}  // namespace PjsAudioDev
