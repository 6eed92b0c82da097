// VxSnd driver: the factory (device list by mode) and its streams, one worker thread each.
#include <pjmedia-audiodev/audiodev_imp.h>
#include <pjmedia-audiodev/vxsnd_dev.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/vxsnd_internal.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace pjsub_vxsnd;

namespace {

const char *kSender = "vxsnd_dev.c";

struct Factory;
struct Stream;

// What the subsystem holds: the C object, then the way back to its owner.
struct FactoryHead {
    pjmedia_aud_dev_factory base;
    Factory *owner;
};
struct StreamHead {
    pjmedia_aud_stream base;
    Stream *owner;
};

struct Factory {
    FactoryHead head;
    pj_pool_factory *pf = nullptr;
    // A snapshot taken by the last enumeration. The virtual_index of each entry in devs indexes
    // into cfg.virtual_devs, so Enumerate replaces both together.
    pjsub_vxsnd_config cfg;
    pjsub_vxsnd_mode mode = PJSUB_VXSND_NONE;
    // The position in this vector is the device index the subsystem passes to the factory ops.
    std::vector<DeviceEntry> devs;
};

// Created in FactoryCreateStream and deleted only in StreamDestroy. The subsystem holds it through
// head.base.
struct Stream {
    StreamHead head;
    // rec_id and play_id are positions in this factory's devs.
    pjmedia_aud_param param;        // local device indexes
    pjmedia_aud_rec_cb rec_cb = nullptr;
    pjmedia_aud_play_cb play_cb = nullptr;
    void *user_data = nullptr;
    std::unique_ptr<IStreamIo> io;
    std::vector<pj_int16_t> rec_buf;
    std::vector<pj_int16_t> play_buf;
    // Each direction's clock counts samples per channel and advances by one frame's worth per
    // callback.
    pj_uint64_t rec_ts = 0;
    pj_uint64_t play_ts = 0;
    std::thread worker;
    // Set by StreamStop and read by the worker between device calls.
    std::atomic<bool> quit{false};
};

// Valid only for objects created by pjmedia_vxsnd_factory, because it relies on the FactoryHead
// layout.
Factory *F(pjmedia_aud_dev_factory *f)
{
    return reinterpret_cast<FactoryHead*>(f)->owner;
}

Stream *S(pjmedia_aud_stream *s)
{
    return reinterpret_cast<StreamHead*>(s)->owner;
}

// An audio frame over one direction's buffer; the direction's clock moves on by fpc samples.
pjmedia_frame DeviceFrame(std::vector<pj_int16_t>& buf, pj_uint64_t *ts, unsigned fpc)
{
    pjmedia_frame f;
    pj_bzero(&f, sizeof(f));
    f.type = PJMEDIA_FRAME_TYPE_AUDIO;
    f.buf = buf.data();
    f.size = buf.size() * sizeof(pj_int16_t);
    f.timestamp.u64 = *ts;
    *ts += fpc;
    return f;
}

// Capture then playback for each frame until stop, a device failure or a callback's refusal.
void WorkerLoop(Stream *s)
{
    pthread_setname_np(pthread_self(), "VxSndWorker");
    // Samples per channel per frame: 640 samples over 2 channels gives 320. FactoryCreateStream
    // guarantees the division is exact and the channel count nonzero.
    const unsigned fpc = s->param.samples_per_frame / s->param.channel_count;
    while (!s->quit.load()) {
        s->io->Pace();
        // Checked again after Pace so a stop requested during that call ends the loop before any
        // device I/O.
        if (s->quit.load())
            break;
        if (s->rec_cb) {
            if (!s->io->Capture(s->rec_buf.data())) {
                // When quit is already set, the failure comes from a stop in progress, so it is
                // not logged.
                if (!s->quit.load())
                    PJ_LOG(2, (kSender, "Capture device failed, device thread ends"));
                break;
            }
            pjmedia_frame f = DeviceFrame(s->rec_buf, &s->rec_ts, fpc);
            // A refusal ends the thread, but it stays joinable until StreamStop joins it.
            if (s->rec_cb(s->user_data, &f) != PJ_SUCCESS)
                break;
        }
        if (s->play_cb) {
            pjmedia_frame f = DeviceFrame(s->play_buf, &s->play_ts, fpc);
            if (s->play_cb(s->user_data, &f) != PJ_SUCCESS)
                break;
            // For a non-audio frame the buffer is zeroed, so silence is played instead of the
            // previous frame.
            if (f.type != PJMEDIA_FRAME_TYPE_AUDIO)
                std::fill(s->play_buf.begin(), s->play_buf.end(), 0);
            if (!s->io->Play(s->play_buf.data())) {
                if (!s->quit.load())
                    PJ_LOG(2, (kSender, "Playback device failed, device thread ends"));
                break;
            }
        }
    }
    // Runs on every exit path of the loop.
    s->io->Finish();
}

pj_status_t StreamGetParam(pjmedia_aud_stream *strm, pjmedia_aud_param *param)
{
    PJ_ASSERT_RETURN(strm && param, PJ_EINVAL);
    *param = S(strm)->param;
    return PJ_SUCCESS;
}

pj_status_t StreamGetCap(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap, void *)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    // This driver exposes no capabilities, so both get and set report INVCAP.
    return PJMEDIA_EAUD_INVCAP;
}

pj_status_t StreamSetCap(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap, const void *)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    return PJMEDIA_EAUD_INVCAP;
}

pj_status_t StreamStart(pjmedia_aud_stream *strm)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    Stream *s = S(strm);
    // A thread that ended on its own still needs a join. Start therefore will not restart the
    // stream until Stop has joined it.
    if (s->worker.joinable()) {
        // Running, or ended by a callback's refusal and not stopped yet.
        return PJ_SUCCESS;
    }
    // Cleared so that the quit flag left by an earlier stop does not end the new thread at once.
    s->quit.store(false);
    try {
        s->worker = std::thread(&WorkerLoop, s);
    } catch (...) {
        return PJ_ENOMEM;
    }
    return PJ_SUCCESS;
}

// Returns once the worker thread is gone, whether it was running or had ended on its own.
pj_status_t StreamStop(pjmedia_aud_stream *strm)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    Stream *s = S(strm);
    // quit is set before Interrupt so that the woken worker sees it, exits and logs nothing.
    s->quit.store(true);
    if (s->worker.joinable()) {
        s->io->Interrupt();
        s->worker.join();
    }
    return PJ_SUCCESS;
}

pj_status_t StreamDestroy(pjmedia_aud_stream *strm)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    // The join in Stop ensures the worker no longer touches the stream before it is deleted.
    StreamStop(strm);
    delete S(strm);
    return PJ_SUCCESS;
}

// The order must match the fields of pjmedia_aud_stream_op.
pjmedia_aud_stream_op g_stream_op = {&StreamGetParam, &StreamGetCap, &StreamSetCap,
                                     &StreamStart,    &StreamStop,   &StreamDestroy};

pj_status_t Enumerate(Factory *f)
{
    // The configuration is read again on each call, so a refresh picks up pjsub_vxsnd_configure
    // changes.
    f->cfg = CurrentConfig();
    f->devs.clear();
    f->mode = PJSUB_VXSND_NONE;
    pj_status_t status = PJ_SUCCESS;
    // AUTO tries the sound server first and falls back to virtual devices if that fails. An
    // explicit PULSE that fails leaves no devices and mode NONE.
    if (f->cfg.mode == PJSUB_VXSND_PULSE || f->cfg.mode == PJSUB_VXSND_AUTO) {
        status = PulseEnumerate(f->cfg, &f->devs);
        if (status == PJ_SUCCESS) {
            f->mode = PJSUB_VXSND_PULSE;
        } else if (f->cfg.mode == PJSUB_VXSND_PULSE) {
            PJ_PERROR(3, (kSender, status, "Sound server unreachable, no devices"));
        }
    }
    if (f->cfg.mode == PJSUB_VXSND_VIRTUAL || (f->cfg.mode == PJSUB_VXSND_AUTO && status != PJ_SUCCESS)) {
        VirtualEnumerate(f->cfg, &f->devs);
        f->mode = PJSUB_VXSND_VIRTUAL;
    }
    SetChosenMode(f->mode);
    PJ_LOG(4, (kSender, "%u device(s) (%s)", (unsigned)f->devs.size(),
               f->mode == PJSUB_VXSND_PULSE ? "sound server" : (f->mode == PJSUB_VXSND_VIRTUAL ? "virtual" : "none")));
    // Always succeeds, even when no devices were found.
    return PJ_SUCCESS;
}

pj_status_t FactoryInit(pjmedia_aud_dev_factory *f)
{
    return Enumerate(F(f));
}

pj_status_t FactoryDestroy(pjmedia_aud_dev_factory *f)
{
    delete F(f);
    return PJ_SUCCESS;
}

unsigned FactoryGetDevCount(pjmedia_aud_dev_factory *f)
{
    return (unsigned)F(f)->devs.size();
}

pj_status_t FactoryGetDevInfo(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_dev_info *info)
{
    PJ_ASSERT_RETURN(info, PJ_EINVAL);
    if (index >= F(f)->devs.size())
        return PJMEDIA_EAUD_INVDEV;
    *info = F(f)->devs[index].info;
    return PJ_SUCCESS;
}

pj_status_t FactoryDefaultParam(pjmedia_aud_dev_factory *f, unsigned index, pjmedia_aud_param *param)
{
    PJ_ASSERT_RETURN(param, PJ_EINVAL);
    if (index >= F(f)->devs.size())
        return PJMEDIA_EAUD_INVDEV;
    const pjmedia_aud_dev_info& info = F(f)->devs[index].info;
    pj_bzero(param, sizeof(*param));
    // A device with both directions gets CAPTURE_PLAYBACK, with both ids set to the same index.
    if (info.input_count && info.output_count)
        param->dir = PJMEDIA_DIR_CAPTURE_PLAYBACK;
    else
        param->dir = info.input_count ? PJMEDIA_DIR_CAPTURE : PJMEDIA_DIR_PLAYBACK;
    param->rec_id = info.input_count ? (pjmedia_aud_dev_index)index : PJMEDIA_AUD_INVALID_DEV;
    param->play_id = info.output_count ? (pjmedia_aud_dev_index)index : PJMEDIA_AUD_INVALID_DEV;
    param->clock_rate = info.default_samples_per_sec;
    param->channel_count = 1;
    // A 20 ms frame: 16000 * 20 / 1000 = 320 mono samples.
    param->samples_per_frame = info.default_samples_per_sec * 20 / 1000;
    param->bits_per_sample = 16;
    param->input_latency_ms = PJMEDIA_SND_DEFAULT_REC_LATENCY;
    param->output_latency_ms = PJMEDIA_SND_DEFAULT_PLAY_LATENCY;
    return PJ_SUCCESS;
}

// The device of a direction, or an error when the index does not name one of that direction.
pj_status_t DeviceFor(Factory *f, pjmedia_aud_dev_index id, bool input, const DeviceEntry **dev)
{
    // Negative ids are rejected as well as out-of-range ones, as is a device that lacks the
    // requested direction.
    if (id < 0 || (unsigned)id >= f->devs.size())
        return PJMEDIA_EAUD_INVDEV;
    const DeviceEntry& d = f->devs[(unsigned)id];
    if (input ? d.info.input_count == 0 : d.info.output_count == 0)
        return PJMEDIA_EAUD_INVDEV;
    *dev = &d;
    return PJ_SUCCESS;
}

pj_status_t FactoryCreateStream(pjmedia_aud_dev_factory *fac, const pjmedia_aud_param *param,
                                pjmedia_aud_rec_cb rec_cb, pjmedia_aud_play_cb play_cb, void *user_data,
                                pjmedia_aud_stream **p_strm)
{
    PJ_ASSERT_RETURN(fac && param && p_strm, PJ_EINVAL);
    Factory *f = F(fac);
    const bool capture = (param->dir & PJMEDIA_DIR_CAPTURE) != 0;
    const bool playback = (param->dir & PJMEDIA_DIR_PLAYBACK) != 0;
    PJ_ASSERT_RETURN(capture || playback, PJ_EINVAL);
    // Each requested direction needs its own callback.
    PJ_ASSERT_RETURN((!capture || rec_cb) && (!playback || play_cb), PJ_EINVAL);
    if (param->bits_per_sample != 16)
        return PJMEDIA_EAUD_SAMPFORMAT;
    if ((param->flags & PJMEDIA_AUD_DEV_CAP_EXT_FORMAT) && param->ext_fmt.id != PJMEDIA_FORMAT_L16)
        return PJMEDIA_EAUD_BADFORMAT;
    // The limits are 8 to 192 kHz and 1 to 8 channels, and the frame must be nonzero and divisible
    // by the channel count: 320 with 2 channels passes, 321 is rejected.
    if (param->clock_rate < 8000 || param->clock_rate > 192000 || param->channel_count < 1 ||
        param->channel_count > 8 || param->samples_per_frame == 0 ||
        param->samples_per_frame % param->channel_count != 0)
        return PJMEDIA_EAUD_BADFORMAT;

    const DeviceEntry *rec = nullptr;
    const DeviceEntry *play = nullptr;
    pj_status_t status = PJ_SUCCESS;
    if (capture)
        status = DeviceFor(f, param->rec_id, true, &rec);
    if (status == PJ_SUCCESS && playback)
        status = DeviceFor(f, param->play_id, false, &play);
    if (status != PJ_SUCCESS)
        return status;

    // The unique_ptr frees the stream if I/O creation fails below.
    std::unique_ptr<Stream> s(new Stream());
    s->head.base.op = &g_stream_op;
    s->head.owner = s.get();
    s->param = *param;
    // Callbacks for directions not requested are dropped so the worker skips those directions.
    s->rec_cb = capture ? rec_cb : nullptr;
    s->play_cb = playback ? play_cb : nullptr;
    s->user_data = user_data;
    s->rec_buf.assign(param->samples_per_frame, 0);
    s->play_buf.assign(param->samples_per_frame, 0);
    const StreamFormat fmt{param->clock_rate, param->channel_count, param->samples_per_frame};
    // In mode NONE the device list is empty, so DeviceFor has already failed. The else branch
    // therefore serves virtual mode, where virtual_index picks the config slot.
    if (f->mode == PJSUB_VXSND_PULSE) {
        status = CreatePulseIo(f->cfg, rec, play, fmt, &s->io);
    } else {
        status = CreateVirtualIo(f->cfg, rec ? &f->cfg.virtual_devs[rec->virtual_index] : nullptr,
                                 play ? &f->cfg.virtual_devs[play->virtual_index] : nullptr, fmt, &s->io);
    }
    if (status != PJ_SUCCESS)
        return status;
    *p_strm = &s.release()->head.base;
    return PJ_SUCCESS;
}

pj_status_t FactoryRefresh(pjmedia_aud_dev_factory *f)
{
    // Refresh re-runs the enumeration, so device indexes may change afterwards.
    return Enumerate(F(f));
}

pjmedia_aud_dev_factory_op g_factory_op = {&FactoryInit,        &FactoryDestroy,      &FactoryGetDevCount,
                                           &FactoryGetDevInfo,  &FactoryDefaultParam, &FactoryCreateStream,
                                           &FactoryRefresh};

} // namespace

extern "C" pjmedia_aud_dev_factory *pjmedia_vxsnd_factory(pj_pool_factory *pf)
{
    // The device list stays empty until the init op runs Enumerate.
    Factory *f = new Factory();
    f->head.base.op = &g_factory_op;
    f->head.owner = f;
    f->pf = pf;
    return &f->head.base;
}
