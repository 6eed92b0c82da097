#include "PlatformMedia/PulseMuteOtherSounds.h"

#include <chrono>
#include <cstring>

#include "ESS/Assert.h"
#include "ESS/Throw.h"
#include "NyLogV2/StandardTags.h"
#include "PlatformMedia/AudioDeviceManagerImplBase.h"

namespace PlatformMediaImpl {

namespace {

constexpr std::chrono::milliseconds kStartTimeout{3000};
constexpr std::uint32_t kRate = 48000;
// The server's buffer: 50 ms, refilled as the server asks.
constexpr std::uint32_t kBufferBytes = kRate / 20 * 2;

pa_proplist* PhoneProperties(const PulseApi& api)
{
    pa_proplist* props = api.pa_proplist_new();
    api.pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Voxmere");
    api.pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    return props;
}

}  // namespace

DuckChat::DuckChat(const PulseApi& api, const std::string& server)
    : Platform::Thread("DuckChat::Thread"), m_api(api), m_server(server)
{
}

DuckChat::~DuckChat()
{
    m_stop = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_loop != nullptr)
            m_api.pa_mainloop_wakeup(m_loop);
    }
    WaitFinished();
}

void DuckChat::Start()
{
    ESS_ASSERT(!m_started && "!m_started");
    m_started = true;
    Platform::Thread::Start(QThread::InheritPriority);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, kStartTimeout, [this] { return m_state != State::Starting; });
    if (m_state != State::Playing)
        ESS_THROW(AudioDeviceError, "The silent stream did not start");
}

void DuckChat::SetState(State state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = state;
    m_changed.notify_all();
}

void DuckChat::OnWrite(pa_stream* s, std::size_t bytes, void* self)
{
    const PulseApi& api = static_cast<DuckChat*>(self)->m_api;
    // Exactly what the server asks for, every time it asks.
    while (bytes > 0) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (api.pa_stream_begin_write(s, &data, &size) < 0 || data == nullptr || size == 0)
            return;
        std::memset(data, 0, size);
        if (api.pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        bytes -= std::min(bytes, size);
    }
}

void DuckChat::Run()
{
    pa_mainloop* loop = m_api.pa_mainloop_new();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = loop;
    }
    pa_proplist* props = PhoneProperties(m_api);
    pa_context* context = m_api.pa_context_new_with_proplist(m_api.pa_mainloop_get_api(loop), "Voxmere", props);
    pa_stream* stream = nullptr;
    if (m_api.pa_context_connect(context, m_server.empty() ? nullptr : m_server.c_str(), PA_CONTEXT_NOAUTOSPAWN,
                                 nullptr) < 0)
        SetState(State::Failed);
    while (!m_stop) {
        if (m_api.pa_mainloop_iterate(loop, 1, nullptr) < 0)
            break;
        const pa_context_state_t cs = m_api.pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(cs)) {
            SetState(State::Failed);
            break;
        }
        if (cs == PA_CONTEXT_READY && stream == nullptr) {
            const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
            stream = m_api.pa_stream_new_with_proplist(context, "DuckChat", &format, nullptr, props);
            m_api.pa_stream_set_write_callback(stream, &OnWrite, this);
            pa_buffer_attr attr;
            attr.maxlength = static_cast<std::uint32_t>(-1);
            attr.tlength = kBufferBytes;
            attr.prebuf = static_cast<std::uint32_t>(-1);
            attr.minreq = static_cast<std::uint32_t>(-1);
            attr.fragsize = static_cast<std::uint32_t>(-1);
            if (m_api.pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
                SetState(State::Failed);
                break;
            }
        }
        if (stream != nullptr) {
            const pa_stream_state_t ss = m_api.pa_stream_get_state(stream);
            if (ss == PA_STREAM_READY)
                SetState(State::Playing);
            else if (!PA_STREAM_IS_GOOD(ss)) {
                SetState(State::Failed);
                break;
            }
        }
    }
    if (stream != nullptr) {
        m_api.pa_stream_disconnect(stream);
        m_api.pa_stream_unref(stream);
    }
    m_api.pa_context_disconnect(context);
    m_api.pa_context_unref(context);
    m_api.pa_proplist_free(props);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = nullptr;
    }
    m_api.pa_mainloop_free(loop);
}

PulseMuteOtherSounds::PulseMuteOtherSounds(NyLogV2::Log& log, const std::string& server) : m_log(log, "MuteOther")
{
    m_log.Add(NyLogV2::TagInfo, "MuteOtherSoundsWin started");
    const PulseApi* api = PulseApi::Get();
    if (api == nullptr)
        ESS_THROW(AudioDeviceError, "AudioDeviceError");
    m_chat = std::make_unique<DuckChat>(*api, server);
    m_chat->Start();
}

PulseMuteOtherSounds::~PulseMuteOtherSounds()
{
    m_chat.reset();
    m_log.Add(NyLogV2::TagInfo, "MuteOtherSoundsWin finished");
}

}  // namespace PlatformMediaImpl
