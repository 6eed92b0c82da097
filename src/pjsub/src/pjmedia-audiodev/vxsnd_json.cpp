// VX_VIRTUAL_AUDIO: the virtual device set as JSON, shared with the system device layer so both
// see the same devices under the same names.
#include <pj/log.h>
#include <pj/string.h>

#include "internal/objname.h"
#include "internal/vxsnd_internal.h"

#include <nlohmann/json.hpp>

#include <stdlib.h>
#include <string.h>

namespace pjsub_vxsnd {

namespace {

const char *kSender = "vxsnd_json.c";

// A word matching neither this list nor the input list gives no direction, and the device is
// skipped.
bool IsOutput(const std::string& direction)
{
    return direction == "output" || direction == "speaker" || direction == "render" || direction == "playback";
}

bool IsInput(const std::string& direction)
{
    return direction == "input" || direction == "microphone" || direction == "capture";
}

bool StartsWith(const std::string& text, const char *prefix)
{
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    return text.rfind(prefix, 0) == 0;
}

// "silence", "tone:<Hz>[:<dBFS>]", "wav:<path>", "loopback:<id>:<delay ms>:<gain>".
bool ParseSource(const std::string& text, pjsub_vxsnd_virtual_dev *dev)
{
    // An absent or empty source means silence, so a device needs no "source" key.
    if (text.empty() || text == "silence") {
        dev->source = PJSUB_VXSND_SOURCE_SILENCE;
    } else if (StartsWith(text, "tone:") || StartsWith(text, "sine:")) {
        char *end = nullptr;
        dev->source = PJSUB_VXSND_SOURCE_SINE;
        // Both prefixes are five characters long, so the offset fits either. "tone:1000:-20" gives
        // 1000 Hz at -20 dBFS.
        dev->sine_hz = strtod(text.c_str() + 5, &end);
        dev->sine_dbfs = end && *end == ':' ? strtod(end + 1, nullptr) : -10.0;
    } else if (StartsWith(text, "wav:")) {
        dev->source = PJSUB_VXSND_SOURCE_WAV;
        pjsub_copy_cut(dev->wav_path, sizeof(dev->wav_path), text.c_str() + 4);
    } else if (StartsWith(text, "loopback:")) {
        // "loopback:spk:200:0.5" gives loop_id "spk", a 200 ms delay and a gain of 0.5.
        // "loopback:spk" keeps the zeroed delay and the 1.0 gain the caller set.
        std::string rest = text.substr(9);
        size_t colon = rest.find(':');
        dev->source = PJSUB_VXSND_SOURCE_LOOPBACK;
        pjsub_copy_cut(dev->loop_id, sizeof(dev->loop_id), rest.substr(0, colon).c_str());
        if (colon != std::string::npos) {
            char *end = nullptr;
            dev->loop_delay_ms = (unsigned)strtoul(rest.c_str() + colon + 1, &end, 10);
            if (end && *end == ':')
                dev->loop_gain = strtod(end + 1, nullptr);
        }
    } else {
        return false;
    }
    return true;
}

// "discard", "wav:<path>", "loopback".
bool ParseSink(const std::string& text, pjsub_vxsnd_virtual_dev *dev)
{
    if (text.empty() || text == "discard") {
        dev->sink = PJSUB_VXSND_SINK_DISCARD;
    } else if (StartsWith(text, "wav:")) {
        dev->sink = PJSUB_VXSND_SINK_WAV;
        // The path shares wav_path with a WAV source. Because the sink is parsed after the source,
        // its path wins when both are WAV.
        pjsub_copy_cut(dev->wav_path, sizeof(dev->wav_path), text.c_str() + 4);
    } else if (text == "loopback") {
        dev->sink = PJSUB_VXSND_SINK_LOOPBACK;
    } else {
        return false;
    }
    return true;
}

} // namespace

bool ParseVirtualAudioJson(const char *text, pjsub_vxsnd_config *cfg)
{
    // Parsing without exceptions turns malformed text into a value that is neither an array nor an
    // object, so it reaches the not-a-list branch.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
    // Accepts either a bare array or an object with a "devices" array.
    const nlohmann::json *list = doc.is_array() ? &doc : nullptr;
    if (doc.is_object() && doc.contains("devices") && doc["devices"].is_array())
        list = &doc["devices"];
    if (!list) {
        PJ_LOG(2, (kSender, "VX_VIRTUAL_AUDIO is not a device list, default devices kept"));
        return false;
    }
    // Outputs before inputs, each with its default device first.
    std::vector<pjsub_vxsnd_virtual_dev> groups[4];     // default output, outputs, default input, inputs
    for (const nlohmann::json& d : *list) {
        // Entries that are not objects are skipped without a log.
        if (!d.is_object())
            continue;
        pjsub_vxsnd_virtual_dev dev;
        pj_bzero(&dev, sizeof(dev));
        dev.volume = 1.0;
        dev.loop_gain = 1.0;
        const std::string direction = d.value("direction", "");
        const bool output = IsOutput(direction), input = IsInput(direction);
        // The name falls back to the id, and the id falls back to the name, so either one alone is
        // enough.
        const std::string name = d.value("name", d.value("id", ""));
        if ((!output && !input) || name.empty()) {
            PJ_LOG(2, (kSender, "VX_VIRTUAL_AUDIO: device \"%s\" without name or direction skipped", name.c_str()));
            continue;
        }
        pjsub_copy_cut(dev.id, sizeof(dev.id), d.value("id", name).c_str());
        pjsub_copy_cut(dev.name, sizeof(dev.name), name.c_str());
        dev.output_count = output ? 1 : 0;
        dev.input_count = input ? 1 : 0;
        if (d.contains("volume") && d["volume"].is_number())
            dev.volume = d["volume"].get<double>();
        dev.mute = d.value("mute", false) ? PJ_TRUE : PJ_FALSE;
        // Every device has both its source and its sink parsed, whatever its direction.
        if (!ParseSource(d.value("source", ""), &dev) || !ParseSink(d.value("sink", ""), &dev)) {
            PJ_LOG(2, (kSender, "VX_VIRTUAL_AUDIO: device \"%s\" has an unknown source or sink", name.c_str()));
            continue;
        }
        const bool isDefault = d.value("default", false);
        // Slot 0 holds default outputs, 1 other outputs, 2 default inputs and 3 other inputs. An
        // input with "default": true goes to slot 2.
        groups[(input ? 2 : 0) + (isDefault ? 0 : 1)].push_back(dev);
    }
    // The built-in devices are replaced only once a list was found. If every entry was skipped,
    // zero devices remain.
    cfg->virtual_dev_cnt = 0;
    unsigned left_out = 0;
    for (const auto& group : groups) {
        for (const pjsub_vxsnd_virtual_dev& dev : group) {
            // Past the limit, devices are dropped in group order, so defaults and outputs are kept
            // first.
            if (cfg->virtual_dev_cnt < PJSUB_VXSND_MAX_VIRTUAL_DEVS)
                cfg->virtual_devs[cfg->virtual_dev_cnt++] = dev;
            else
                ++left_out;
        }
    }
    if (left_out)
        PJ_LOG(2, (kSender, "VX_VIRTUAL_AUDIO: %u device(s) past the limit of %d left out", left_out,
                   PJSUB_VXSND_MAX_VIRTUAL_DEVS));
    // Returns true whenever a list was found, even if every entry was skipped.
    return true;
}

} // namespace pjsub_vxsnd
