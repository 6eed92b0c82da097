// VxSnd configuration: defaults, the environment, and what tests set.
#include <pj/errno.h>
#include <pj/string.h>

#include "internal/objname.h"
#include "internal/vxsnd_internal.h"

#include <atomic>
#include <mutex>
#include <stdlib.h>
#include <string.h>

namespace pjsub_vxsnd {

// Compilation fails if the virtual device capacity exceeds the subsystem's device list, so every
// configured virtual device can be enumerated.
static_assert(PJSUB_VXSND_MAX_VIRTUAL_DEVS <= PJMEDIA_AUD_MAX_DEVS, "every virtual device fits the subsystem's list");

namespace {

// Guards g_configured and g_config together. g_mode is an atomic of its own so
// pjsub_vxsnd_get_mode can read it without this lock.
std::mutex g_mutex;
// Becomes true only when pjsub_vxsnd_configure is given a non-null config. While it is false,
// CurrentConfig rebuilds the defaults on each call, so the environment variables are read again
// each time.
bool g_configured = false;
pjsub_vxsnd_config g_config;
// The mode picked by the latest enumeration. It stays NONE until one has run.
std::atomic<int> g_mode{PJSUB_VXSND_NONE};

void SetName(pjsub_vxsnd_virtual_dev *dev, const char *name)
{
    pjsub_copy_cut(dev->name, sizeof(dev->name), name);
}

// "sine:<Hz>:<dBFS>" or a WAV path.
void ApplyCaptureSpec(pjsub_vxsnd_virtual_dev *mic, const char *text)
{
    // "sine:440:-6" parses to 440 Hz and -6 dBFS. "sine:440" leaves end at the string's end, so
    // the level stays -10. Any other non-empty text is a WAV path, and an empty string leaves the
    // microphone unchanged.
    if (strncmp(text, "sine:", 5) == 0) {
        char *end = nullptr;
        double hz = strtod(text + 5, &end);
        double dbfs = -10.0;
        if (end && *end == ':')
            dbfs = strtod(end + 1, nullptr);
        mic->source = PJSUB_VXSND_SOURCE_SINE;
        mic->sine_hz = hz;
        mic->sine_dbfs = dbfs;
    } else if (*text) {
        mic->source = PJSUB_VXSND_SOURCE_WAV;
        pjsub_copy_cut(mic->wav_path, sizeof(mic->wav_path), text);
    }
}

} // namespace

pjsub_vxsnd_config CurrentConfig()
{
    // The copy is made under the lock so a concurrent pjsub_vxsnd_configure cannot hand back a
    // half-written struct.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_configured)
        return g_config;
    // Unconfigured callers get fresh defaults, including environment overrides, each time.
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_config_default(&cfg);
    return cfg;
}

void SetChosenMode(pjsub_vxsnd_mode mode)
{
    g_mode.store(mode);
}

void FillInfo(pjmedia_aud_dev_info *info, const char *name, bool input, bool output)
{
    // Zeroing first leaves every field not set below at zero.
    pj_bzero(info, sizeof(*info));
    // At most PJSUB_VXSND_NAME_LEN characters, never a split UTF-8 sequence.
    size_t out = 0;
    unsigned chars = 0;
    // The lead byte gives the UTF-8 sequence length: 0xF0 and up is four bytes, 0xE0 and up three,
    // 0xC0 and up two, anything else one.
    for (size_t i = 0; name[i] && chars < PJSUB_VXSND_NAME_LEN;) {
        size_t len = 1;
        unsigned char c = (unsigned char)name[i];
        if (c >= 0xF0)
            len = 4;
        else if (c >= 0xE0)
            len = 3;
        else if (c >= 0xC0)
            len = 2;
        // The >= keeps one byte for the terminator. With out at sizeof(name) - 2, a two-byte
        // sequence reaches the size exactly and is dropped.
        if (out + len >= sizeof(info->name))
            break;
        size_t k = 0;
        for (; k < len && name[i + k]; ++k)
            info->name[out + k] = name[i + k];
        // The name ended inside a sequence. out was not advanced, so the terminator written below
        // cuts off the partial bytes already copied.
        if (k < len)
            break;
        out += len;
        i += len;
        ++chars;
    }
    info->name[out] = '\0';
    info->input_count = input ? 1 : 0;
    info->output_count = output ? 1 : 0;
    // Every device reports 16 kHz. FactoryDefaultParam derives its frame size from this value.
    info->default_samples_per_sec = 16000;
    pjsub_copy_cut(info->driver, sizeof(info->driver), PJSUB_VXSND_DRIVER_NAME);
}

} // namespace pjsub_vxsnd

extern "C" {

void pjsub_vxsnd_config_default(pjsub_vxsnd_config *cfg)
{
    if (!cfg)
        return;
    pj_bzero(cfg, sizeof(*cfg));
    cfg->mode = PJSUB_VXSND_AUTO;
    cfg->connect_timeout_ms = 1000;
    cfg->virtual_speed_pct = 100;
    // All slots, used or not, start at unity volume and loop gain.
    for (pjsub_vxsnd_virtual_dev& dev : cfg->virtual_devs) {
        dev.volume = 1.0;
        dev.loop_gain = 1.0;
    }
    // The built-in set has slot 0 as the output-only "spk" and slot 1 as the input-only "mic".
    cfg->virtual_dev_cnt = 2;
    pjsub_vxsnd_virtual_dev *spk = &cfg->virtual_devs[0];
    pjsub_vxsnd_virtual_dev *mic = &cfg->virtual_devs[1];
    pjsub_copy_cut(spk->id, sizeof(spk->id), "spk");
    pjsub_vxsnd::SetName(spk, "Virtual Speakers");
    spk->output_count = 1;
    pjsub_copy_cut(mic->id, sizeof(mic->id), "mic");
    pjsub_vxsnd::SetName(mic, "Virtual Microphone");
    mic->input_count = 1;
    // A non-empty VX_VIRTUAL_AUDIO replaces the built-in pair. If it is not a device list, the
    // parser returns before touching cfg, so the pair stays.
    if (const char *json = getenv("VX_VIRTUAL_AUDIO")) {
        if (*json)
            pjsub_vxsnd::ParseVirtualAudioJson(json, cfg);
    }
    // The default (first) speaker and microphone.
    spk = mic = nullptr;
    // The first output and the first input win. The JSON parser places default-flagged devices
    // first, so those are the ones chosen. A pointer stays null when no device has that direction,
    // and the matching override below is then skipped.
    for (unsigned i = 0; i < cfg->virtual_dev_cnt; ++i) {
        if (!spk && cfg->virtual_devs[i].output_count)
            spk = &cfg->virtual_devs[i];
        if (!mic && cfg->virtual_devs[i].input_count)
            mic = &cfg->virtual_devs[i];
    }

    // An unrecognised value leaves the mode as AUTO.
    if (const char *backend = getenv("VX_AUDIO_BACKEND")) {
        if (strcmp(backend, "pulse") == 0)
            cfg->mode = PJSUB_VXSND_PULSE;
        else if (strcmp(backend, "virtual") == 0)
            cfg->mode = PJSUB_VXSND_VIRTUAL;
        else if (strcmp(backend, "none") == 0)
            cfg->mode = PJSUB_VXSND_NONE;
    }
    if (const char *capture = getenv("PJSUB_VIRT_CAPTURE")) {
        if (mic)
            pjsub_vxsnd::ApplyCaptureSpec(mic, capture);
    }
    if (const char *playback = getenv("PJSUB_VIRT_PLAYBACK")) {
        if (*playback && spk) {
            spk->sink = PJSUB_VXSND_SINK_WAV;
            pjsub_copy_cut(spk->wav_path, sizeof(spk->wav_path), playback);
        }
    }
    // "1.5" gives 1.5 * 100 + 0.5 = 150.5, truncated to 150 percent. Zero, negative, non-numeric
    // (strtod yields 0) or 1000 and up keep 100.
    if (const char *rate = getenv("VX_VIRTUAL_AUDIO_RATE")) {
        double factor = strtod(rate, nullptr);
        if (factor > 0 && factor < 1000)
            cfg->virtual_speed_pct = (unsigned)(factor * 100 + 0.5);
    }
}

pj_status_t pjsub_vxsnd_configure(const pjsub_vxsnd_config *cfg)
{
    // A null cfg passes this check and clears the stored configuration, so CurrentConfig falls
    // back to defaults plus the environment.
    if (cfg && (cfg->mode > PJSUB_VXSND_NONE || cfg->virtual_dev_cnt > PJSUB_VXSND_MAX_VIRTUAL_DEVS))
        return PJ_EINVAL;
    std::lock_guard<std::mutex> lock(pjsub_vxsnd::g_mutex);
    pjsub_vxsnd::g_configured = cfg != nullptr;
    if (cfg)
        pjsub_vxsnd::g_config = *cfg;
    return PJ_SUCCESS;
}

pjsub_vxsnd_mode pjsub_vxsnd_get_mode(void)
{
    // Reports the mode of the last enumeration, not the configured one; with AUTO, this is PULSE
    // or VIRTUAL.
    return (pjsub_vxsnd_mode)pjsub_vxsnd::g_mode.load();
}

} // extern "C"
