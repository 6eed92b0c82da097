#include "PlatformMedia/PulseDeviceManager.h"

#include "NyLogV2/StandardTags.h"
#include "PlatformMedia/AudioDeviceVolumeObserver.h"
#include "PlatformMedia/PulseMuteOtherSounds.h"

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <type_traits>
#include <vector>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "Utils/StringUtils.h"
#include "Utils/TextEncodings.h"

namespace PlatformMediaImpl {

namespace {

const char kSinkPrefix[] = "sink:";
const char kSourcePrefix[] = "source:";

std::wstring SinkId(const std::string& name)
{
    return Utils::Utf8ToUnicode(kSinkPrefix + name);
}

std::wstring SourceId(const std::string& name)
{
    return Utils::Utf8ToUnicode(kSourcePrefix + name);
}

// The direction and server name of an id; false for an id of another layer.
bool SplitId(const std::wstring& id, bool* sink, std::string* name)
{
    const std::string text = Utils::UnicodeToUtf8(id);
    if (Utils::StartsWith(text, kSinkPrefix)) {
        *sink = true;
        *name = text.substr(sizeof(kSinkPrefix) - 1);
        return true;
    }
    if (Utils::StartsWith(text, kSourcePrefix)) {
        *sink = false;
        *name = text.substr(sizeof(kSourcePrefix) - 1);
        return true;
    }
    return false;
}

// A device whose active port is known to be unplugged is not active.
template <class PortInfo>
bool Available(const PortInfo* active)
{
    return active == nullptr || active->available != PA_PORT_AVAILABLE_NO;
}

float Level(const PulseApi& api, const pa_cvolume& volume, bool mute)
{
    if (mute)
        return 0.0f;
    const double level = static_cast<double>(api.pa_cvolume_avg(&volume)) / PA_VOLUME_NORM;
    return static_cast<float>(std::clamp(level, 0.0, 1.0));
}

struct Listed {
    std::string name;
    std::string description;  // empty when the server gave none
    bool active;
};

// The device's friendly name into its record; a device the server gave no text for raises.
void ReadFriendlyName(AudioDevice& d, const std::string& description)
{
    if (description.empty()) {
        ESS_THROW_MSG(L"Could not obtain friendly name for an audio device (" + d.ToString() + L").");
    }
    d.m_name = Utils::Utf8ToUnicode(description);
    d.m_uiName = d.m_name;
}

}  // namespace

// The client library's lock, held for the scope (never on the library's own thread).
class PulseDeviceManager::Lock {
public:
    explicit Lock(const PulseDeviceManager& m) : m_m(m) { m_m.m_api->pa_threaded_mainloop_lock(m_m.m_loop); }
    ~Lock() { m_m.m_api->pa_threaded_mainloop_unlock(m_m.m_loop); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    const PulseDeviceManager& m_m;
};

struct PulseDeviceManager::DeviceState {
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint8_t channels = 0;
    pa_cvolume volume{};
    bool mute = false;
};

namespace {

struct Op {
    const PulseApi* api;
    pa_threaded_mainloop* loop;
};

// Results of one listing, filled on the library's thread.
struct ListResult {
    Op op;
    std::vector<std::pair<std::uint32_t, Listed>> devices;
};

struct StateResult {
    explicit StateResult(Op o) : op(o) {}
    Op op;
    bool found = false;
    std::uint32_t index = PA_INVALID_INDEX;
    std::uint8_t channels = 0;
    pa_cvolume volume{};
    bool mute = false;
    std::string name;
    bool monitor = false;
};

void OnSinkListed(pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto* r = static_cast<ListResult*>(user);
    if (eol == 0 && info != nullptr && info->name != nullptr) {
        r->devices.push_back(
            {info->index, {info->name, info->description != nullptr ? info->description : "", Available(info->active_port)}});
    }
    r->op.api->pa_threaded_mainloop_signal(r->op.loop, 0);
}

void OnSourceListed(pa_context*, const pa_source_info* info, int eol, void* user)
{
    auto* r = static_cast<ListResult*>(user);
    // A sink's monitor is no microphone.
    if (eol == 0 && info != nullptr && info->name != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) {
        r->devices.push_back(
            {info->index, {info->name, info->description != nullptr ? info->description : "", Available(info->active_port)}});
    }
    r->op.api->pa_threaded_mainloop_signal(r->op.loop, 0);
}

template <class Info>
void OnState(pa_context*, const Info* info, int eol, void* user)
{
    auto* r = static_cast<StateResult*>(user);
    if (eol == 0 && info != nullptr) {
        r->found = true;
        r->index = info->index;
        r->channels = info->volume.channels;
        r->volume = info->volume;
        r->mute = info->mute != 0;
        r->name = info->name != nullptr ? info->name : "";
        if constexpr (std::is_same_v<Info, pa_source_info>)
            r->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    }
    if (r->op.loop != nullptr)
        r->op.api->pa_threaded_mainloop_signal(r->op.loop, 0);
}

struct DefaultsResult {
    Op op;
    std::string sink;
    std::string source;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* user)
{
    auto* r = static_cast<DefaultsResult*>(user);
    if (info != nullptr) {
        r->sink = info->default_sink_name != nullptr ? info->default_sink_name : "";
        r->source = info->default_source_name != nullptr ? info->default_source_name : "";
    }
    if (r->op.loop != nullptr)
        r->op.api->pa_threaded_mainloop_signal(r->op.loop, 0);
}

void OnSuccess(pa_context*, int, void* user)
{
    auto* op = static_cast<Op*>(user);
    op->api->pa_threaded_mainloop_signal(op->loop, 0);
}

// Volume observers need the devices' changes whether or not the device set is watched.
const auto kSubscription = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                                PA_SUBSCRIPTION_MASK_SERVER);

// Pauses between tries to reach a server that went away: doubled from the first up to the bound.
constexpr unsigned kFirstRetryMs = 100;
constexpr unsigned kMaxRetryMs = 1000;

pa_proplist* ClientProperties(const PulseApi& api)
{
    pa_proplist* props = api.pa_proplist_new();
    api.pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Voxmere");
    api.pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    return props;
}

}  // namespace

PulseDeviceManager::PulseDeviceManager(bool changeNotification, const std::string& server, Unopened)
    : AudioDeviceManagerImplBase(changeNotification), m_api(PulseApi::Get()), m_server(server)
{
}

PulseDeviceManager::PulseDeviceManager(bool changeNotification, const std::string& server, unsigned timeoutMs)
    : PulseDeviceManager(changeNotification, server, Unopened{})
{
    if (!Open(timeoutMs))
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
}

bool PulseDeviceManager::Open(unsigned timeoutMs)
{
    if (m_api == nullptr)
        return false;
    m_loop = m_api->pa_threaded_mainloop_new();
    bool ready = false;
    if (Connect() && m_api->pa_threaded_mainloop_start(m_loop) == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pa_context_state_t state;
            {
                Lock lock(*this);
                state = m_api->pa_context_get_state(m_context);
            }
            ready = state == PA_CONTEXT_READY;
            if (ready || !PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (ready) {
        Lock lock(*this);
        Op op{m_api, m_loop};
        ready = Wait(m_api->pa_context_subscribe(m_context, kSubscription, &OnSuccess, &op));
        ReadDefaults(&m_defaultSink, &m_defaultSource);
        ListResult sinks{{m_api, m_loop}, {}};
        Wait(m_api->pa_context_get_sink_info_list(m_context, &OnSinkListed, &sinks));
        for (const auto& [index, dev] : sinks.devices)
            m_sinkIds[index] = SinkId(dev.name);
        ListResult sources{{m_api, m_loop}, {}};
        Wait(m_api->pa_context_get_source_info_list(m_context, &OnSourceListed, &sources));
        for (const auto& [index, dev] : sources.devices)
            m_sourceIds[index] = SourceId(dev.name);
        if (ready) {
            m_established = true;
            // Lost while the lists were read: its state change came before it counted.
            if (!PA_CONTEXT_IS_GOOD(m_api->pa_context_get_state(m_context)))
                OnLost();
        }
    }
    if (!ready)
        Close();
    return ready;
}

PulseDeviceManager::~PulseDeviceManager()
{
    m_com.AssertThreadContext();
    Close();
}

bool PulseDeviceManager::Connect()
{
    pa_proplist* props = ClientProperties(*m_api);
    pa_context* context =
        m_api->pa_context_new_with_proplist(m_api->pa_threaded_mainloop_get_api(m_loop), "Voxmere", props);
    m_api->pa_proplist_free(props);
    if (context == nullptr)
        return false;
    // A context that failed cannot connect again: each try has a new one, and callers always find one.
    if (m_context != nullptr) {
        m_api->pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        m_api->pa_context_set_state_callback(m_context, nullptr, nullptr);
        m_api->pa_context_disconnect(m_context);
        m_api->pa_context_unref(m_context);
        // Their operations ended with the old context, without calling back.
        m_reads.clear();
    }
    m_context = context;
    m_api->pa_context_set_state_callback(m_context, &OnContextState, this);
    m_api->pa_context_set_subscribe_callback(m_context, &OnEvent, this);
    return m_api->pa_context_connect(m_context, m_server.empty() ? nullptr : m_server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                                     nullptr) == 0;
}

bool PulseDeviceManager::Ready() const
{
    return m_api->pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void PulseDeviceManager::Close()
{
    if (m_loop == nullptr)
        return;
    {
        Lock lock(*this);
        m_established = false;
        if (m_retry != nullptr) {
            pa_mainloop_api* api = m_api->pa_threaded_mainloop_get_api(m_loop);
            api->time_free(m_retry);
            m_retry = nullptr;
        }
        if (m_context != nullptr) {
            m_api->pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            m_api->pa_context_set_state_callback(m_context, nullptr, nullptr);
            m_api->pa_context_disconnect(m_context);
        }
    }
    m_api->pa_threaded_mainloop_stop(m_loop);
    if (m_context != nullptr) {
        m_api->pa_context_unref(m_context);
        m_context = nullptr;
    }
    // Reads the server never answered.
    m_reads.clear();
    m_api->pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

bool PulseDeviceManager::Reachable(const std::string& server, unsigned timeoutMs)
{
    // No server is no error here: nothing is raised (and logged) for it.
    PulseDeviceManager probe(false, server, Unopened{});
    return probe.Open(timeoutMs);
}

void PulseDeviceManager::OnContextState(pa_context* c, void* self)
{
    auto* m = static_cast<PulseDeviceManager*>(self);
    // Wakes waiters when the server goes away, so that their operations end as cancelled.
    m->m_api->pa_threaded_mainloop_signal(m->m_loop, 0);
    // Until the constructor has its first connection, it alone watches the state.
    if (!m->m_established || c != m->m_context)
        return;
    const pa_context_state_t state = m->m_api->pa_context_get_state(c);
    if (state == PA_CONTEXT_READY)
        m->Resync();
    else if (!PA_CONTEXT_IS_GOOD(state))
        m->OnLost();
}

void PulseDeviceManager::OnLost()
{
    // The lost server's indexes and defaults mean nothing to the next one. No event: while the
    // server is gone the engine could open no device, and its return raises one.
    m_sinkIds.clear();
    m_sourceIds.clear();
    m_defaultSink.clear();
    m_defaultSource.clear();
    ScheduleRetry();
}

void PulseDeviceManager::ScheduleRetry()
{
    if (m_retryArmed)
        return;
    m_retryDelayMs = m_retryDelayMs == 0 ? kFirstRetryMs : std::min(m_retryDelayMs * 2, kMaxRetryMs);
    timeval when{};
    ::gettimeofday(&when, nullptr);
    const long long us = static_cast<long long>(when.tv_usec) + m_retryDelayMs * 1000LL;
    when.tv_sec += static_cast<time_t>(us / 1000000);
    when.tv_usec = static_cast<suseconds_t>(us % 1000000);
    pa_mainloop_api* api = m_api->pa_threaded_mainloop_get_api(m_loop);
    if (m_retry == nullptr)
        m_retry = api->time_new(api, &when, &OnRetryTime, this);
    else
        api->time_restart(m_retry, &when);
    m_retryArmed = m_retry != nullptr;
}

void PulseDeviceManager::OnRetryTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* m = static_cast<PulseDeviceManager*>(self);
    m->m_retryArmed = false;
    // A connection that fails at once may already have scheduled the next try from its state.
    if (!m->Connect())
        m->ScheduleRetry();
}

void PulseDeviceManager::Resync()
{
    m_retryDelayMs = 0;
    pa_operation* subscribed = m_api->pa_context_subscribe(m_context, kSubscription, nullptr, nullptr);
    if (subscribed == nullptr)
        return;
    m_api->pa_operation_unref(subscribed);
    // The server answers in order: the defaults, the sinks, then the sources, whose end is the
    // moment the lists are whole again.
    pa_operation* ops[] = {
        m_api->pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* info, void* self) {
                auto* m = static_cast<PulseDeviceManager*>(self);
                if (info != nullptr) {
                    m->m_defaultSink = info->default_sink_name != nullptr ? info->default_sink_name : "";
                    m->m_defaultSource = info->default_source_name != nullptr ? info->default_source_name : "";
                }
            },
            this),
        m_api->pa_context_get_sink_info_list(
            m_context,
            [](pa_context*, const pa_sink_info* info, int eol, void* self) {
                if (eol == 0 && info != nullptr && info->name != nullptr)
                    static_cast<PulseDeviceManager*>(self)->OnListedAgain(SinkId(info->name), *info);
            },
            this),
        m_api->pa_context_get_source_info_list(
            m_context,
            [](pa_context*, const pa_source_info* info, int eol, void* self) {
                auto* m = static_cast<PulseDeviceManager*>(self);
                if (eol != 0)
                    m->OnResynced();
                else if (info != nullptr && info->name != nullptr && info->monitor_of_sink == PA_INVALID_INDEX)
                    m->OnListedAgain(SourceId(info->name), *info);
            },
            this),
    };
    for (pa_operation* op : ops) {
        if (op != nullptr)
            m_api->pa_operation_unref(op);
    }
}

template <class Info>
void PulseDeviceManager::OnListedAgain(const std::wstring& id, const Info& info)
{
    (std::is_same_v<Info, pa_sink_info> ? m_sinkIds : m_sourceIds)[info.index] = id;
    // The returned device's level may not be the one its observers saw before the loss.
    m_observers->Changed(id, Level(*m_api, info.volume, info.mute != 0));
}

void PulseDeviceManager::OnResynced()
{
    // Any kind would do: the watcher re-reads the lists on every event.
    if (DeviceChangedSupported())
        NotifyChange({AudioDeviceEvent::Unknown, {}});
}

bool PulseDeviceManager::Wait(pa_operation* op)
{
    if (op == nullptr)
        return false;
    pa_operation_state_t state;
    while ((state = m_api->pa_operation_get_state(op)) == PA_OPERATION_RUNNING)
        m_api->pa_threaded_mainloop_wait(m_loop);
    m_api->pa_operation_unref(op);
    return state == PA_OPERATION_DONE;
}

void PulseDeviceManager::ReadDefaults(std::string* sink, std::string* source)
{
    DefaultsResult r{{m_api, m_loop}, {}, {}};
    if (Wait(m_api->pa_context_get_server_info(m_context, &OnServerInfo, &r))) {
        *sink = r.sink;
        *source = r.source;
    }
}

AudioDeviceList PulseDeviceManager::GetDevices(AudioDeviceType type)
{
    const bool speakers = type == AudioDeviceType::Speakers || type == AudioDeviceType::Any;
    const bool microphones = type == AudioDeviceType::Microphone || type == AudioDeviceType::Any;
    AudioDeviceList result;
    Lock lock(*this);
    if (!Ready())
        return result;
    std::string defaultSink, defaultSource;
    ReadDefaults(&defaultSink, &defaultSource);
    const auto add = [&](AudioDeviceType t, const ListResult& listed, const std::string& defaultName, bool sink) {
        // Without a default of the direction the direction has no devices.
        if (defaultName.empty())
            return;
        for (const auto& [index, dev] : listed.devices) {
            if (!dev.active)
                continue;
            AudioDevice d;
            d.m_type = t;
            d.m_id = sink ? SinkId(dev.name) : SourceId(dev.name);
            d.m_default = dev.name == defaultName;
            try {
                ReadFriendlyName(d, dev.description);
            } catch (const ESS::Exception&) {
                // That device only; the others stay listed.
                continue;
            }
            result.push_back(d);
        }
    };
    if (speakers) {
        ListResult sinks{{m_api, m_loop}, {}};
        if (!Wait(m_api->pa_context_get_sink_info_list(m_context, &OnSinkListed, &sinks)))
            return {};
        add(AudioDeviceType::Speakers, sinks, defaultSink, true);
    }
    if (microphones) {
        ListResult sources{{m_api, m_loop}, {}};
        if (!Wait(m_api->pa_context_get_source_info_list(m_context, &OnSourceListed, &sources)))
            return {};
        add(AudioDeviceType::Microphone, sources, defaultSource, false);
    }
    return result;
}

bool PulseDeviceManager::ReadDevice(const std::wstring& id, DeviceState* state)
{
    bool sink = false;
    std::string name;
    if (!SplitId(id, &sink, &name))
        return false;
    StateResult r(Op{m_api, m_loop});
    pa_operation* op = sink ? m_api->pa_context_get_sink_info_by_name(m_context, name.c_str(), &OnState<pa_sink_info>, &r)
                            : m_api->pa_context_get_source_info_by_name(m_context, name.c_str(),
                                                                          &OnState<pa_source_info>, &r);
    if (!Wait(op) || !r.found || r.monitor)
        return false;
    state->found = true;
    state->index = r.index;
    state->channels = r.channels;
    state->volume = r.volume;
    state->mute = r.mute;
    return true;
}

float PulseDeviceManager::GetSystemBoostById(AudioDeviceType type, const std::wstring& id)
{
    ESS_ASSERT(type == AudioDeviceType::Microphone && "deviceType == PlatformMedia::adtMicrophone");
    Lock lock(*this);
    DeviceState state;
    if (!ReadDevice(id, &state))
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    // The server offers no boost control of its own: the level is never read.
    return 0.0f;
}

float PulseDeviceManager::GetVolumeById(AudioDeviceType, const std::wstring& id)
{
    Lock lock(*this);
    DeviceState state;
    if (!ReadDevice(id, &state))
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    return Level(*m_api, state.volume, state.mute);
}

bool PulseDeviceManager::SetVolumeById(AudioDeviceType, const std::wstring& id, float level)
{
    bool sink = false;
    std::string name;
    Lock lock(*this);
    DeviceState state;
    if (!SplitId(id, &sink, &name) || !ReadDevice(id, &state))
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    const auto raw = static_cast<pa_volume_t>(std::lround(std::clamp(level, 0.0f, 1.0f) * PA_VOLUME_NORM));
    pa_cvolume volume;
    m_api->pa_cvolume_set(&volume, state.channels != 0 ? state.channels : 1, raw);
    // Recorded before the change, whose events may come before the calls below return.
    m_observers->RecordOwnSet(id, raw == 0 ? 0.0f : static_cast<float>(raw) / PA_VOLUME_NORM);
    Op op{m_api, m_loop};
    bool ok = Wait(sink ? m_api->pa_context_set_sink_volume_by_name(m_context, name.c_str(), &volume, &OnSuccess, &op)
                        : m_api->pa_context_set_source_volume_by_name(m_context, name.c_str(), &volume, &OnSuccess,
                                                                       &op));
    const bool mute = raw == 0;
    if (ok && mute != state.mute) {
        ok = Wait(sink ? m_api->pa_context_set_sink_mute_by_name(m_context, name.c_str(), mute, &OnSuccess, &op)
                       : m_api->pa_context_set_source_mute_by_name(m_context, name.c_str(), mute, &OnSuccess, &op));
    }
    if (!ok)
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    return true;
}

std::shared_ptr<void> PulseDeviceManager::SubscribeVolumeById(const Utils::ThreadContext& context,
                                                              AudioDeviceType type, const std::wstring& id,
                                                              const VolumeCallback& callback)
{
    return MakeVolumeObserver([&]() -> std::unique_ptr<AudioDeviceVolumeObserverImplBase> {
        float current = 0;
        try {
            current = GetVolumeById(type, id);
        } catch (const AudioDeviceError& e) {
            ESS_THROW(AudioDeviceError, L"Original exception: " + e.Message());
        }
        return m_observers->Add(context, type, id, current, callback);
    });
}

void PulseDeviceManager::OnEvent(pa_context*, pa_subscription_event_type_t t, std::uint32_t index, void* self)
{
    auto* m = static_cast<PulseDeviceManager*>(self);
    const auto facility = static_cast<pa_subscription_event_type_t>(t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK);
    const auto type = static_cast<pa_subscription_event_type_t>(t & PA_SUBSCRIPTION_EVENT_TYPE_MASK);
    if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE)
        m->OnDeviceEvent(facility == PA_SUBSCRIPTION_EVENT_SINK, type, index);
    else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
        m->OnServerChanged();
}

// A read started on the library's thread; its answer comes back there.
struct PulseDeviceManager::PendingRead {
    PulseDeviceManager* m;
    bool sink;
    bool added;
    StateResult r;
    DefaultsResult defaults;
};

void PulseDeviceManager::OnDeviceEvent(bool sink, pa_subscription_event_type_t type, std::uint32_t index)
{
    std::map<std::uint32_t, std::wstring>& ids = sink ? m_sinkIds : m_sourceIds;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        const auto it = ids.find(index);
        if (it == ids.end())
            return;
        const std::wstring id = it->second;
        ids.erase(it);
        if (DeviceChangedSupported())
            NotifyChange({AudioDeviceEvent::Disconnected, id});
        return;
    }
    // New and changed devices: their state is read without blocking this thread.
    auto read = std::make_unique<PendingRead>(
        PendingRead{this, sink, type == PA_SUBSCRIPTION_EVENT_NEW, StateResult(Op{m_api, nullptr}), {{m_api, nullptr}, {}, {}}});
    // One callback for sinks and sources: each answer fills the state, the end hands it over.
    const auto onInfo = [](pa_context* c, const auto* info, int eol, void* user) {
        auto* pending = static_cast<PendingRead*>(user);
        if (eol == 0)
            OnState(c, info, 0, &pending->r);
        else
            pending->m->OnDeviceRead(pending);
    };
    pa_operation* op =
        sink ? m_api->pa_context_get_sink_info_by_index(m_context, index, static_cast<pa_sink_info_cb_t>(onInfo), read.get())
             : m_api->pa_context_get_source_info_by_index(m_context, index, static_cast<pa_source_info_cb_t>(onInfo),
                                                         read.get());
    if (op == nullptr)
        return;
    m_api->pa_operation_unref(op);
    m_reads.push_back(std::move(read));
}

std::unique_ptr<PulseDeviceManager::PendingRead> PulseDeviceManager::TakeRead(PendingRead* read)
{
    for (auto it = m_reads.begin(); it != m_reads.end(); ++it) {
        if (it->get() == read) {
            std::unique_ptr<PendingRead> owned = std::move(*it);
            m_reads.erase(it);
            return owned;
        }
    }
    return nullptr;
}

void PulseDeviceManager::OnDeviceRead(PendingRead* read)
{
    const std::unique_ptr<PendingRead> owned = TakeRead(read);
    const StateResult& r = read->r;
    if (!r.found || r.monitor)
        return;
    const std::wstring id = read->sink ? SinkId(r.name) : SourceId(r.name);
    (read->sink ? m_sinkIds : m_sourceIds)[r.index] = id;
    if (read->added) {
        if (DeviceChangedSupported())
            NotifyChange({AudioDeviceEvent::Activated, id});
        return;
    }
    m_observers->Changed(id, Level(*m_api, r.volume, r.mute));
}

void PulseDeviceManager::OnServerChanged()
{
    auto read = std::make_unique<PendingRead>(PendingRead{this, false, false, StateResult(Op{m_api, nullptr}), {{m_api, nullptr}, {}, {}}});
    pa_operation* op = m_api->pa_context_get_server_info(
        m_context,
        [](pa_context* c, const pa_server_info* info, void* user) {
            auto* pending = static_cast<PendingRead*>(user);
            OnServerInfo(c, info, &pending->defaults);
            pending->m->OnDefaultsRead(pending);
        },
        read.get());
    if (op == nullptr)
        return;
    m_api->pa_operation_unref(op);
    m_reads.push_back(std::move(read));
}

void PulseDeviceManager::OnDefaultsRead(PendingRead* read)
{
    const std::unique_ptr<PendingRead> owned = TakeRead(read);
    const DefaultsResult& d = read->defaults;
    const bool sinkChanged = d.sink != m_defaultSink;
    const bool sourceChanged = d.source != m_defaultSource;
    m_defaultSink = d.sink;
    m_defaultSource = d.source;
    if (!DeviceChangedSupported())
        return;
    if (sinkChanged)
        NotifyChange({AudioDeviceEvent::DefaultChanged, d.sink.empty() ? std::wstring() : SinkId(d.sink)});
    if (sourceChanged)
        NotifyChange({AudioDeviceEvent::DefaultChanged, d.source.empty() ? std::wstring() : SourceId(d.source)});
}

std::shared_ptr<Utils::IVirtualDestroy> PulseDeviceManager::CreateMuteOtherSounds(NyLogV2::Log& log,
                                                                                  const std::wstring& name)
{
    try {
        // The name is looked up among the speakers; the silence goes to the default one.
        GetDeviceId(AudioDeviceType::Speakers, name);
        return std::make_shared<PulseMuteOtherSounds>(log, m_server);
    } catch (const std::exception& e) {
        log.Add(NyLogV2::TagError, L"CreateMuteOtherSounds( '{}' failed, error: {}", name,
                Utils::Utf8ToUnicode(e.what()));
        return {};
    }
}

}  // namespace PlatformMediaImpl
