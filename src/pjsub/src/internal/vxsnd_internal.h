/* Pieces of the VxSnd audio driver (C++ only): device list entries, the per-stream I/O of each
 * mode, and the configuration shared by the factory. */
#ifndef PJSUB_INTERNAL_VXSND_INTERNAL_H
#define PJSUB_INTERNAL_VXSND_INTERNAL_H

#include <pjmedia-audiodev/vxsnd_dev.h>

#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

namespace pjsub_vxsnd {

struct DeviceEntry {
    pjmedia_aud_dev_info info;
    std::string pulse_name;         // sink or source name (sound-server mode)
    int virtual_index = -1;         // into the configuration's virtual devices
};

struct StreamFormat {
    unsigned clock_rate;
    unsigned channel_count;
    unsigned samples_per_frame;     // all channels
};

// Frame I/O of one stream, used by its worker thread only.
class IStreamIo {
public:
    virtual ~IStreamIo() = default;
    // Waits for the next frame period (virtual clock); the sound server paces by blocking instead,
    // and (re)starts its streams on the first call after a start.
    virtual void Pace() = 0;
    // One frame of samples_per_frame samples. False: the device failed.
    virtual bool Capture(pj_int16_t *samples) = 0;
    virtual bool Play(const pj_int16_t *samples) = 0;
    // The worker ended (stop or failure): flush what needs flushing; the next start resumes.
    virtual void Finish() = 0;
    // From another thread: stop is asked for, a wait in Capture or Play may end (returning false).
    virtual void Interrupt() {}
};

// Snapshot of the configuration (defaults and environment unless configured).
pjsub_vxsnd_config CurrentConfig();
void SetChosenMode(pjsub_vxsnd_mode mode);

// Replaces the virtual devices with the VX_VIRTUAL_AUDIO list; false (config untouched) when the
// text is no device list.
bool ParseVirtualAudioJson(const char *text, pjsub_vxsnd_config *cfg);

// Writes name cut to PJSUB_VXSND_NAME_LEN characters (UTF-8 aware) and the driver name.
void FillInfo(pjmedia_aud_dev_info *info, const char *name, bool input, bool output);

// Sound server: sinks (default first) then sources (default first, monitors left out).
pj_status_t PulseEnumerate(const pjsub_vxsnd_config& cfg, std::vector<DeviceEntry> *devs);
pj_status_t CreatePulseIo(const pjsub_vxsnd_config& cfg, const DeviceEntry *rec, const DeviceEntry *play,
                          const StreamFormat& fmt, std::unique_ptr<IStreamIo> *io);

// Virtual devices from the configuration.
void VirtualEnumerate(const pjsub_vxsnd_config& cfg, std::vector<DeviceEntry> *devs);
pj_status_t CreateVirtualIo(const pjsub_vxsnd_config& cfg, const pjsub_vxsnd_virtual_dev *rec,
                            const pjsub_vxsnd_virtual_dev *play, const StreamFormat& fmt,
                            std::unique_ptr<IStreamIo> *io);

// 16-bit PCM WAV files of the virtual devices.
struct WavData {
    unsigned clock_rate = 0;
    unsigned channel_count = 0;
    std::vector<pj_int16_t> samples;    // interleaved
};
bool ReadWav(const std::string& path, WavData *wav);
// Converts to the given format (channels, then rate).
void ConvertWav(WavData *wav, unsigned clock_rate, unsigned channel_count);

class WavWriter {
public:
    ~WavWriter();
    bool Open(const std::string& path, unsigned clock_rate, unsigned channel_count);
    void Write(const pj_int16_t *samples, unsigned count);
    // Brings the header's sizes up to date.
    void Flush();

private:
    FILE *m_file = nullptr;
    pj_uint32_t m_bytes = 0;
};

} // namespace pjsub_vxsnd

#endif /* PJSUB_INTERNAL_VXSND_INTERNAL_H */
