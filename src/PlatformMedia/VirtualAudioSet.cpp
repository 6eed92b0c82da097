#include "PlatformMedia/VirtualAudioSet.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "ESS/Assert.h"
#include "Utils/Containers.h"
#include "Utils/TextEncodings.h"

namespace PlatformMediaImpl {

using PlatformMedia::AudioDevice;
using PlatformMedia::AudioDeviceEvent;
using PlatformMedia::AudioDeviceList;
using PlatformMedia::AudioDeviceType;

namespace {

std::wstring LayerId(const pjsub_vxsnd_virtual_dev& dev)
{
    return Utils::Utf8ToUnicode((dev.output_count != 0 ? "sink:" : "source:") + std::string(dev.id));
}

bool IsOutput(const pjsub_vxsnd_virtual_dev& dev)
{
    return dev.output_count != 0;
}

float Effective(const pjsub_vxsnd_virtual_dev& dev)
{
    return dev.mute ? 0.0f : static_cast<float>(dev.volume);
}

std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void Copy(char* to, std::size_t size, const std::string& text)
{
    std::snprintf(to, size, "%s", text.c_str());
}

}  // namespace

struct VirtualAudioSet::ListenerEntry {
    Listener listener;
};

VirtualAudioSet& VirtualAudioSet::Instance()
{
    static VirtualAudioSet set;
    return set;
}

VirtualAudioSet::VirtualAudioSet()
{
    pjsub_vxsnd_config_default(&m_cfg);
    m_cfg.mode = PJSUB_VXSND_VIRTUAL;
    for (unsigned i = 0; i < m_cfg.virtual_dev_cnt; ++i) {
        const pjsub_vxsnd_virtual_dev& dev = m_cfg.virtual_devs[i];
        if (dev.output_count != 0 || dev.input_count != 0)
            m_devs.push_back({dev, dev.name});
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Publish();
    }
    const char* path = std::getenv("VX_VIRTUAL_AUDIO_CTL");
    if (path == nullptr || *path == 0)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(addr.sun_path))
        return;
    std::strcpy(addr.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ::unlink(path);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    m_controlFd = fd;
    m_control = std::thread([this] { ServeControl(m_controlFd); });
}

VirtualAudioSet::~VirtualAudioSet()
{
    if (m_control.joinable()) {
        const char stop = 0;
        (void)!::write(m_stopPipe[1], &stop, 1);
        m_control.join();
        sockaddr_un addr{};
        socklen_t len = sizeof(addr);
        if (::getsockname(m_controlFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sun_path[0] != 0)
            ::unlink(addr.sun_path);
        ::close(m_controlFd);
        ::close(m_stopPipe[0]);
        ::close(m_stopPipe[1]);
    }
}

void VirtualAudioSet::ServeControl(int fd)
{
    char buf[2048];
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            return;
        sockaddr_un from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buf, sizeof(buf) - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            continue;
        std::string command(buf, static_cast<std::size_t>(n));
        while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
            command.pop_back();
        const std::string answer = Execute(command);
        // An unnamed sender gets no answer.
        if (fromLen > sizeof(sa_family_t))
            ::sendto(fd, answer.data(), answer.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&from), fromLen);
    }
}

std::shared_ptr<void> VirtualAudioSet::Listen(const Listener& listener)
{
    auto* entry = new ListenerEntry{listener};
    {
        std::lock_guard<std::mutex> lock(m_listenersMutex);
        m_listeners.push_back(entry);
    }
    struct Handle {
        VirtualAudioSet* set;
        ListenerEntry* entry;
        ~Handle()
        {
            std::lock_guard<std::mutex> lock(set->m_listenersMutex);
            Utils::RemoveAllByValue(set->m_listeners, entry);
            delete entry;
        }
    };
    return std::make_shared<Handle>(this, entry);
}

void VirtualAudioSet::Tell(const AudioDeviceEvent& event)
{
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    for (ListenerEntry* e : m_listeners) {
        if (e->listener.onEvent)
            e->listener.onEvent(event);
    }
}

void VirtualAudioSet::TellVolume(const std::wstring& id, float level)
{
    std::lock_guard<std::mutex> lock(m_listenersMutex);
    for (ListenerEntry* e : m_listeners) {
        if (e->listener.onVolume)
            e->listener.onVolume(id, level);
    }
}

void VirtualAudioSet::Publish()
{
    m_cfg.virtual_dev_cnt = static_cast<unsigned>(m_devs.size());
    for (std::size_t i = 0; i < m_devs.size(); ++i)
        m_cfg.virtual_devs[i] = m_devs[i].dev;
    pjsub_vxsnd_configure(&m_cfg);
}

int VirtualAudioSet::Find(const std::string& id) const
{
    for (std::size_t i = 0; i < m_devs.size(); ++i) {
        if (id == m_devs[i].dev.id)
            return static_cast<int>(i);
    }
    return -1;
}

std::wstring VirtualAudioSet::DefaultId(bool output) const
{
    for (const Entry& e : m_devs) {
        if (IsOutput(e.dev) == output)
            return LayerId(e.dev);
    }
    return {};
}

AudioDeviceList VirtualAudioSet::Devices(AudioDeviceType type) const
{
    AudioDeviceList result;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const bool output : {true, false}) {
        const AudioDeviceType t = output ? AudioDeviceType::Speakers : AudioDeviceType::Microphone;
        if (type != t && type != AudioDeviceType::Any)
            continue;
        bool first = true;
        for (const Entry& e : m_devs) {
            if (IsOutput(e.dev) != output)
                continue;
            AudioDevice d;
            d.m_type = t;
            d.m_id = LayerId(e.dev);
            d.m_name = Utils::Utf8ToUnicode(e.name);
            d.m_uiName = d.m_name;
            d.m_default = first;
            first = false;
            result.push_back(d);
        }
    }
    return result;
}

bool VirtualAudioSet::Level(const std::wstring& id, float* level) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_devs) {
        if (LayerId(e.dev) == id) {
            *level = Effective(e.dev);
            return true;
        }
    }
    return false;
}

bool VirtualAudioSet::Add(bool output, const std::string& id, const std::string& name)
{
    std::wstring layerId;
    bool becameDefault = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (id.empty() || id.size() >= sizeof(pjsub_vxsnd_virtual_dev::id) || name.empty() || Find(id) >= 0 ||
            m_devs.size() >= PJSUB_VXSND_MAX_VIRTUAL_DEVS)
            return false;
        Entry e{};
        Copy(e.dev.id, sizeof(e.dev.id), id);
        Copy(e.dev.name, sizeof(e.dev.name), name);
        e.dev.output_count = output ? 1 : 0;
        e.dev.input_count = output ? 0 : 1;
        e.dev.volume = 1.0;
        e.dev.loop_gain = 1.0;
        e.name = name;
        becameDefault = DefaultId(output).empty();
        m_devs.push_back(e);
        layerId = LayerId(e.dev);
        Publish();
    }
    Tell({AudioDeviceEvent::Activated, layerId});
    if (becameDefault)
        Tell({AudioDeviceEvent::DefaultChanged, layerId});
    return true;
}

bool VirtualAudioSet::Remove(const std::string& id)
{
    std::wstring layerId, newDefault;
    bool defaultChanged = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int i = Find(id);
        if (i < 0)
            return false;
        const bool output = IsOutput(m_devs[static_cast<std::size_t>(i)].dev);
        layerId = LayerId(m_devs[static_cast<std::size_t>(i)].dev);
        defaultChanged = DefaultId(output) == layerId;
        m_devs.erase(m_devs.begin() + i);
        newDefault = DefaultId(output);
        Publish();
    }
    Tell({AudioDeviceEvent::Disconnected, layerId});
    if (defaultChanged)
        Tell({AudioDeviceEvent::DefaultChanged, newDefault});
    return true;
}

bool VirtualAudioSet::SetDefault(bool output, const std::string& id)
{
    std::wstring layerId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int i = Find(id);
        if (i < 0 || IsOutput(m_devs[static_cast<std::size_t>(i)].dev) != output)
            return false;
        layerId = LayerId(m_devs[static_cast<std::size_t>(i)].dev);
        if (DefaultId(output) == layerId)
            return true;
        const Entry e = m_devs[static_cast<std::size_t>(i)];
        m_devs.erase(m_devs.begin() + i);
        const auto first = std::find_if(m_devs.begin(), m_devs.end(), [output](const Entry& x) {
            return IsOutput(x.dev) == output;
        });
        m_devs.insert(first, e);
        Publish();
    }
    Tell({AudioDeviceEvent::DefaultChanged, layerId});
    return true;
}

bool VirtualAudioSet::Change(const std::string& id, const float* level, const bool* mute, std::wstring* layerId,
                             float* effective)
{
    const int i = Find(id);
    if (i < 0)
        return false;
    pjsub_vxsnd_virtual_dev& dev = m_devs[static_cast<std::size_t>(i)].dev;
    if (level != nullptr)
        dev.volume = std::clamp(*level, 0.0f, 1.0f);
    if (mute != nullptr)
        dev.mute = *mute ? PJ_TRUE : PJ_FALSE;
    *layerId = LayerId(dev);
    *effective = Effective(dev);
    Publish();
    return true;
}

bool VirtualAudioSet::SetVolume(const std::wstring& id, float level, bool mute)
{
    std::wstring layerId;
    float effective = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = std::find_if(m_devs.begin(), m_devs.end(), [&](const Entry& e) { return LayerId(e.dev) == id; });
        if (it == m_devs.end() || !Change(it->dev.id, &level, &mute, &layerId, &effective))
            return false;
    }
    TellVolume(layerId, effective);
    return true;
}

void VirtualAudioSet::Duck(int delta)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ducking += delta;
}

std::string VirtualAudioSet::Dump() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string out = "{\"devices\": [";
    bool firstOut = true, firstIn = true;
    for (std::size_t i = 0; i < m_devs.size(); ++i) {
        const pjsub_vxsnd_virtual_dev& dev = m_devs[i].dev;
        bool& first = IsOutput(dev) ? firstOut : firstIn;
        char volume[32];
        std::snprintf(volume, sizeof(volume), "%.4f", dev.volume);
        out += (i != 0 ? ", " : "") + std::string("{\"id\": ") + JsonText(dev.id) + ", \"name\": " +
               JsonText(m_devs[i].name) + ", \"direction\": \"" + (IsOutput(dev) ? "output" : "input") +
               "\", \"default\": " + (first ? "true" : "false") + ", \"volume\": " + volume +
               ", \"mute\": " + (dev.mute ? "true" : "false") + "}";
        first = false;
    }
    return out + "], \"ducking\": " + std::to_string(m_ducking) + "}";
}

std::string VirtualAudioSet::Execute(const std::string& command)
{
    std::istringstream in(command);
    std::string verb, a, b;
    in >> verb;
    const auto rest = [&in] {
        std::string text;
        std::getline(in >> std::ws, text);
        return text;
    };
    const auto answer = [](bool ok) { return std::string(ok ? "ok" : "error: refused"); };
    if (verb == "dump")
        return Dump();
    if (verb == "add" || verb == "default") {
        in >> a >> b;
        if (a != "output" && a != "input")
            return "error: direction must be output or input";
        return answer(verb == "add" ? Add(a == "output", b, rest()) : SetDefault(a == "output", b));
    }
    if (verb == "remove") {
        in >> a;
        return answer(Remove(a));
    }
    if (verb == "volume" || verb == "mute") {
        in >> a >> b;
        char* end = nullptr;
        const double value = std::strtod(b.c_str(), &end);
        if (b.empty() || end == nullptr || *end != 0)
            return "error: bad value";
        std::wstring layerId;
        float effective = 0;
        bool ok = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const float level = static_cast<float>(value);
            const bool mute = value != 0;
            ok = verb == "volume" ? Change(a, &level, nullptr, &layerId, &effective)
                                  : Change(a, nullptr, &mute, &layerId, &effective);
        }
        if (ok)
            TellVolume(layerId, effective);
        return answer(ok);
    }
    return "error: unknown command";
}

}  // namespace PlatformMediaImpl
