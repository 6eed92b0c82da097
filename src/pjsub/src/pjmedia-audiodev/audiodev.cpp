/*
 * Keeps one global registry of audio drivers and their devices, and maps the app-wide device
 * indices to each driver's own local indices. A reference-counted init loads the built-in drivers
 * through InitDriver, which stores each factory in a slot and appends its devices to dev_list
 * through RegisterDevices. Lookup turns a global index or a default into a factory and local
 * index, and the stream and param calls convert indices between local and global form with ToLocal
 * and MakeGlobal. All registry access holds one recursive mutex; stream operations after creation
 * go straight to the driver's op table.
 */
#include <pjmedia-audiodev/audiodev_imp.h>
#include <pjmedia-audiodev/vxsnd_dev.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/log.h>
#include <pj/string.h>

#include "internal/objname.h"

#include <mutex>

static_assert(sizeof(pjmedia_aud_dev_info) == 408, "device record layout is ABI");

namespace {

// Sender name used in log messages from this file.
const char *kSender = "audiodev.c";

// Drivers the subsystem creates at init, in this order.
const pjmedia_aud_dev_factory_create_func_ptr kBuiltinDrivers[] = {
    &pjmedia_vxsnd_factory,
};

struct Driver {
    pjmedia_aud_dev_factory_create_func_ptr create = nullptr;
    pjmedia_aud_dev_factory *f = nullptr;
    char name[32] = {};
    // Number of entries this driver occupies in dev_list, starting at start_idx.
    unsigned dev_cnt = 0;
    // Global index of this driver's first device; adding it to a local index gives the global one.
    unsigned start_idx = 0;
    // Local index of the first capture device, or -1 if there is none.
    int rec_dev_idx = -1;
    int play_dev_idx = -1;
    int dev_idx = -1;       // duplex default
};

constexpr unsigned kInvalidEntry = 0xFFFFFFFFu;

struct Subsys {
    // Reference count of subsystem init calls; the registry is live only while it is above zero.
    unsigned init_count = 0;
    pj_pool_factory *pf = nullptr;
    unsigned drv_cnt = 0;
    Driver drv[PJMEDIA_AUD_MAX_DRIVERS];
    unsigned dev_cnt = 0;
    unsigned dev_list[PJMEDIA_AUD_MAX_DEVS] = {};  // (driver << 16) | local index, or kInvalidEntry
};

std::recursive_mutex g_mutex;
Subsys g_subsys;

pj_str_t AudiodevStrerror(pj_status_t status, char *buf, pj_size_t size)
{
    return pjmedia_audiodev_strerror(status, buf, size);
}

// Counts the driver's devices, finds its defaults and appends them to the global list.
void RegisterDevices(unsigned drv_idx)
{
    Driver& drv = g_subsys.drv[drv_idx];
    unsigned count = drv.f->op->get_dev_count(drv.f);
    // Devices beyond the free space are dropped; with 3 free slots and 5 devices reported, 2 are
    // logged as lost and 3 are registered.
    if (count > PJMEDIA_AUD_MAX_DEVS - g_subsys.dev_cnt) {
        PJ_LOG(4, (kSender, "%u audio device(s) cannot be registered: the device list is full",
                   count - (PJMEDIA_AUD_MAX_DEVS - g_subsys.dev_cnt)));
        count = PJMEDIA_AUD_MAX_DEVS - g_subsys.dev_cnt;
    }
    // Defaults are recomputed from scratch on every registration, including after a refresh.
    drv.rec_dev_idx = drv.play_dev_idx = drv.dev_idx = -1;
    for (unsigned i = 0; i < count; ++i) {
        pjmedia_aud_dev_info info;
        pj_bzero(&info, sizeof(info));
        // Devices whose info cannot be read still get a global index; they only do not count
        // towards the defaults.
        if (drv.f->op->get_dev_info(drv.f, i, &info) != PJ_SUCCESS)
            continue;
        // The driver name is taken from device 0, NUL-terminated and then cut to fit drv.name.
        if (i == 0) {
            char name[sizeof(info.driver) + 1];
            memcpy(name, info.driver, sizeof(info.driver));
            name[sizeof(info.driver)] = '\0';
            pjsub_copy_cut(drv.name, sizeof(drv.name), name);
        }
        if (drv.play_dev_idx < 0 && info.output_count)
            drv.play_dev_idx = (int)i;
        if (drv.rec_dev_idx < 0 && info.input_count)
            drv.rec_dev_idx = (int)i;
        if (drv.dev_idx < 0 && info.input_count && info.output_count)
            drv.dev_idx = (int)i;
        // The scan stops once all three defaults are found; the count of devices registered does
        // not depend on it.
        if (drv.play_dev_idx >= 0 && drv.rec_dev_idx >= 0 && drv.dev_idx >= 0)
            break;
    }
    drv.start_idx = g_subsys.dev_cnt;
    drv.dev_cnt = count;
    for (unsigned i = 0; i < count; ++i)
        g_subsys.dev_list[g_subsys.dev_cnt++] = (drv_idx << 16) | i;
}

// Creates and initialises a driver in the next slot; the slot stays empty on failure.
pj_status_t InitDriver(pjmedia_aud_dev_factory_create_func_ptr create)
{
    if (g_subsys.drv_cnt >= PJMEDIA_AUD_MAX_DRIVERS)
        return PJ_ETOOMANY;
    pjmedia_aud_dev_factory *f = create(g_subsys.pf);
    if (!f)
        return PJ_EUNKNOWN;
    unsigned drv_idx = g_subsys.drv_cnt;
    // The slot index is stored in the factory before init, and later it is used to convert that
    // driver's local indices to global ones.
    f->sys.drv_idx = drv_idx;
    pj_status_t status = f->op->init(f);
    if (status != PJ_SUCCESS) {
        f->op->destroy(f);
        return status;
    }
    Driver& drv = g_subsys.drv[drv_idx];
    drv = Driver();
    drv.create = create;
    drv.f = f;
    // drv_cnt rises only after a successful init, so a failed driver leaves no trace in the
    // registry.
    ++g_subsys.drv_cnt;
    RegisterDevices(drv_idx);
    return PJ_SUCCESS;
}

// Global index (or default) to factory + local index.
pj_status_t Lookup(pjmedia_aud_dev_index id, pjmedia_aud_dev_factory **p_f, unsigned *p_local)
{
    if (g_subsys.init_count == 0)
        return PJMEDIA_EAUD_INIT;
    if (id == PJMEDIA_AUD_INVALID_DEV)
        return PJMEDIA_EAUD_INVDEV;
    // Defaults are searched in slot order, and a driver's duplex device is preferred over the
    // device for the requested direction.
    if (id == PJMEDIA_AUD_DEFAULT_CAPTURE_DEV || id == PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV) {
        for (unsigned i = 0; i < g_subsys.drv_cnt; ++i) {
            const Driver& drv = g_subsys.drv[i];
            if (!drv.f)
                continue;
            int local = drv.dev_idx >= 0 ? drv.dev_idx
                                         : (id == PJMEDIA_AUD_DEFAULT_CAPTURE_DEV ? drv.rec_dev_idx : drv.play_dev_idx);
            if (local >= 0) {
                *p_f = drv.f;
                *p_local = (unsigned)local;
                return PJ_SUCCESS;
            }
        }
        return PJMEDIA_EAUD_NODEFDEV;
    }
    // An index past dev_cnt, or an entry invalidated by unregistering its driver, is rejected.
    if (id < 0 || (unsigned)id >= g_subsys.dev_cnt || g_subsys.dev_list[id] == kInvalidEntry)
        return PJMEDIA_EAUD_INVDEV;
    unsigned entry = g_subsys.dev_list[id];
    const Driver& drv = g_subsys.drv[entry >> 16];
    if (!drv.f)
        return PJMEDIA_EAUD_INVDEV;
    *p_f = drv.f;
    *p_local = entry & 0xFFFF;
    return PJ_SUCCESS;
}

// Runs fn(factory, local index) on the device of a global index or default, under the lock.
template <class Fn>
pj_status_t WithDevice(pjmedia_aud_dev_index id, Fn fn)
{
    // The mutex is recursive, so fn may call back into functions of this file on the same thread
    // without deadlock.
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    pjmedia_aud_dev_factory *f;
    unsigned local;
    pj_status_t status = Lookup(id, &f, &local);
    return status == PJ_SUCCESS ? fn(f, local) : status;
}

// One direction's device index made local to its factory; a negative one is that direction's
// default. Called with the lock held.
pj_status_t ToLocal(pjmedia_aud_dev_index *id, pjmedia_aud_dev_index dflt, pjmedia_aud_dev_factory **p_f)
{
    unsigned local;
    // Any negative index, not only the named default constants, is replaced by the default for the
    // direction.
    pj_status_t status = Lookup(*id < 0 ? dflt : *id, p_f, &local);
    if (status == PJ_SUCCESS)
        *id = (pjmedia_aud_dev_index)local;
    return status;
}

void MakeGlobal(unsigned drv_idx, pjmedia_aud_dev_index *id)
{
    // Negative indices such as defaults pass through unchanged; local 1 with start_idx 4 becomes
    // 5.
    if (*id < 0 || drv_idx >= g_subsys.drv_cnt)
        return;
    *id += (pjmedia_aud_dev_index)g_subsys.drv[drv_idx].start_idx;
}

void DestroyDrivers()
{
    for (unsigned i = 0; i < g_subsys.drv_cnt; ++i) {
        Driver& drv = g_subsys.drv[i];
        if (drv.f)
            drv.f->op->destroy(drv.f);
        // Each slot is reset so that a later init starts from empty records.
        drv = Driver();
    }
    g_subsys.drv_cnt = 0;
    g_subsys.dev_cnt = 0;
}

} // namespace

extern "C" {

pj_status_t pjmedia_aud_subsys_init(pj_pool_factory *pf)
{
    PJ_ASSERT_RETURN(pf, PJ_EINVAL);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Only the first call does the setup; later calls just raise the count and must be matched by
    // shutdown calls.
    if (g_subsys.init_count++ > 0)
        return PJ_SUCCESS;

    pj_register_strerror(PJMEDIA_AUDIODEV_ERRNO_START, PJ_ERRNO_SPACE_SIZE, &AudiodevStrerror);
    g_subsys.pf = pf;
    g_subsys.drv_cnt = 0;
    g_subsys.dev_cnt = 0;

    pj_status_t status = PJ_SUCCESS;
    for (pjmedia_aud_dev_factory_create_func_ptr create : kBuiltinDrivers) {
        status = InitDriver(create);
        if (status != PJ_SUCCESS)
            PJ_PERROR(4, (kSender, status, "Audio driver failed to initialise"));
    }
    // Success is reported if any driver registered at least one device; otherwise the status of
    // the last driver init is returned.
    return g_subsys.dev_cnt ? PJ_SUCCESS : status;
}

pj_status_t pjmedia_aud_subsys_shutdown(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // A shutdown without a matching init has no effect.
    if (g_subsys.init_count == 0)
        return PJ_SUCCESS;
    if (--g_subsys.init_count > 0)
        return PJ_SUCCESS;
    DestroyDrivers();
    g_subsys.pf = nullptr;
    return PJ_SUCCESS;
}

pj_pool_factory *pjmedia_aud_subsys_get_pool_factory(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    return g_subsys.pf;
}

pj_status_t pjmedia_aud_register_factory(pjmedia_aud_dev_factory_create_func_ptr adf)
{
    PJ_ASSERT_RETURN(adf, PJ_EINVAL);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_subsys.init_count == 0)
        return PJMEDIA_EAUD_INIT;
    return InitDriver(adf);
}

pj_status_t pjmedia_aud_unregister_factory(pjmedia_aud_dev_factory_create_func_ptr adf)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_subsys.init_count == 0)
        return PJMEDIA_EAUD_INIT;
    for (unsigned i = 0; i < g_subsys.drv_cnt; ++i) {
        Driver& drv = g_subsys.drv[i];
        if (!drv.f || drv.create != adf)
            continue;
        // The slot and its range of global indices stay reserved, and the entries become
        // kInvalidEntry, so other global indices do not shift until a refresh.
        for (unsigned j = 0; j < drv.dev_cnt; ++j)
            g_subsys.dev_list[drv.start_idx + j] = kInvalidEntry;
        drv.f->op->destroy(drv.f);
        drv.f = nullptr;
        drv.create = nullptr;
        drv.rec_dev_idx = drv.play_dev_idx = drv.dev_idx = -1;
        return PJ_SUCCESS;
    }
    // PJMEDIA_EAUD_ERR means no live driver was created by adf.
    return PJMEDIA_EAUD_ERR;
}

pj_status_t pjmedia_aud_dev_refresh(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_subsys.init_count == 0)
        return PJMEDIA_EAUD_INIT;
    // The list is rebuilt from index 0, so global indices can change and devices of unregistered
    // drivers drop out.
    g_subsys.dev_cnt = 0;
    for (unsigned i = 0; i < g_subsys.drv_cnt; ++i) {
        Driver& drv = g_subsys.drv[i];
        if (!drv.f)
            continue;
        if (drv.f->op->refresh) {
            pj_status_t status = drv.f->op->refresh(drv.f);
            if (status != PJ_SUCCESS)
                PJ_PERROR(4, (kSender, status, "Unable to refresh device list of %s", drv.name));
        }
        RegisterDevices(i);
    }
    return PJ_SUCCESS;
}

unsigned pjmedia_aud_dev_count(void)
{
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // The count includes entries invalidated by unregistering a driver, until the next refresh.
    return g_subsys.dev_cnt;
}

pj_status_t pjmedia_aud_dev_lookup_factory(pjmedia_aud_dev_index id, pjmedia_aud_dev_factory **p_f,
                                           unsigned *p_local_index)
{
    PJ_ASSERT_RETURN(p_f && p_local_index, PJ_EINVAL);
    return WithDevice(id, [&](pjmedia_aud_dev_factory *f, unsigned local) {
        *p_f = f;
        *p_local_index = local;
        return PJ_SUCCESS;
    });
}

pj_status_t pjmedia_aud_dev_get_info(pjmedia_aud_dev_index id, pjmedia_aud_dev_info *info)
{
    // PJMEDIA_AUD_INVALID_DEV is rejected here as an argument error, before Lookup would report it
    // as an invalid device.
    PJ_ASSERT_RETURN(info && id != PJMEDIA_AUD_INVALID_DEV, PJ_EINVAL);
    return WithDevice(id, [info](pjmedia_aud_dev_factory *f, unsigned local) {
        return f->op->get_dev_info(f, local, info);
    });
}

pj_status_t pjmedia_aud_dev_lookup(const char *drv_name, const char *dev_name, pjmedia_aud_dev_index *id)
{
    PJ_ASSERT_RETURN(drv_name && dev_name && id, PJ_EINVAL);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    if (g_subsys.init_count == 0)
        return PJMEDIA_EAUD_INIT;
    for (unsigned i = 0; i < g_subsys.drv_cnt; ++i) {
        const Driver& drv = g_subsys.drv[i];
        // Only the first live driver whose name matches exactly is searched; a miss there returns
        // PJ_ENOTFOUND at once.
        if (!drv.f || strcmp(drv.name, drv_name) != 0)
            continue;
        for (unsigned j = 0; j < drv.dev_cnt; ++j) {
            pjmedia_aud_dev_info info;
            if (drv.f->op->get_dev_info(drv.f, j, &info) != PJ_SUCCESS)
                continue;
            // At most sizeof(info.name) bytes are compared, so a name filling the whole field
            // still matches.
            if (strncmp(info.name, dev_name, sizeof(info.name)) == 0) {
                *id = (pjmedia_aud_dev_index)(drv.start_idx + j);
                return PJ_SUCCESS;
            }
        }
        return PJ_ENOTFOUND;
    }
    return PJ_ENOTFOUND;
}

pj_status_t pjmedia_aud_dev_default_param(pjmedia_aud_dev_index id, pjmedia_aud_param *param)
{
    PJ_ASSERT_RETURN(param && id != PJMEDIA_AUD_INVALID_DEV, PJ_EINVAL);
    return WithDevice(id, [param](pjmedia_aud_dev_factory *f, unsigned local) {
        pj_status_t status = f->op->default_param(f, local, param);
        if (status == PJ_SUCCESS) {
            // The driver fills in local indices, and they are made global before the caller sees
            // them.
            MakeGlobal(f->sys.drv_idx, &param->rec_id);
            MakeGlobal(f->sys.drv_idx, &param->play_id);
        }
        return status;
    });
}

const char *pjmedia_aud_dev_cap_name(pjmedia_aud_dev_cap cap, const char **p_desc)
{
    static const struct {
        const char *name;
        const char *desc;
    } kCaps[] = {
        {"ext-fmt", "Extended/non-PCM format"},
        {"latency-in", "Input latency/buffer size setting"},
        {"latency-out", "Output latency/buffer size setting"},
        {"vol-in", "Input volume setting"},
        {"vol-out", "Output volume setting"},
        {"meter-in", "Input meter"},
        {"meter-out", "Output meter"},
        {"route-in", "Input routing"},
        {"route-out", "Output routing"},
        {"aec", "Accoustic echo cancellation"},
        {"aec-tail", "Tail length setting for AEC"},
        {"vad", "Voice activity detection"},
        {"cng", "Comfort noise generation"},
        {"plc", "Packet loss concealment"},
    };
    const char *dummy;
    if (!p_desc)
        p_desc = &dummy;
    for (unsigned i = 0; i < PJ_ARRAY_SIZE(kCaps); ++i) {
        if ((unsigned)cap == (1u << i)) {
            *p_desc = kCaps[i].desc;
            return kCaps[i].name;
        }
    }
    *p_desc = "??";
    return "??";
}

pj_status_t pjmedia_aud_stream_create(const pjmedia_aud_param *prm, pjmedia_aud_rec_cb rec_cb,
                                      pjmedia_aud_play_cb play_cb, void *user_data, pjmedia_aud_stream **p_strm)
{
    PJ_ASSERT_RETURN(prm && prm->dir >= PJMEDIA_DIR_CAPTURE && prm->dir <= PJMEDIA_DIR_CAPTURE_PLAYBACK && p_strm,
                     PJ_EINVAL);
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    // Index conversion works on a copy, so the caller's param keeps its global indices.
    pjmedia_aud_param param = *prm;
    pjmedia_aud_dev_factory *rec_f = nullptr, *play_f = nullptr;
    pj_status_t status = PJ_SUCCESS;
    if (param.dir & PJMEDIA_DIR_CAPTURE)
        status = ToLocal(&param.rec_id, PJMEDIA_AUD_DEFAULT_CAPTURE_DEV, &rec_f);
    if (status == PJ_SUCCESS && (param.dir & PJMEDIA_DIR_PLAYBACK))
        status = ToLocal(&param.play_id, PJMEDIA_AUD_DEFAULT_PLAYBACK_DEV, &play_f);
    if (status != PJ_SUCCESS)
        return status;
    // Capture and playback must come from the same driver, because one factory creates the stream.
    if (rec_f && play_f && rec_f != play_f)
        return PJMEDIA_EAUD_INVDEV;
    pjmedia_aud_dev_factory *f = rec_f ? rec_f : play_f;

    pjmedia_aud_stream *strm = nullptr;
    status = f->op->create_stream(f, &param, rec_cb, play_cb, user_data, &strm);
    if (status != PJ_SUCCESS)
        return status;
    // The driver slot is recorded so pjmedia_aud_stream_get_param can convert the indices back to
    // global.
    strm->sys.drv_idx = f->sys.drv_idx;
    *p_strm = strm;
    return PJ_SUCCESS;
}

pj_status_t pjmedia_aud_stream_get_param(pjmedia_aud_stream *strm, pjmedia_aud_param *param)
{
    PJ_ASSERT_RETURN(strm && param, PJ_EINVAL);
    // The driver call runs without the lock, which is taken only for the index conversion.
    pj_status_t status = strm->op->get_param(strm, param);
    if (status != PJ_SUCCESS)
        return status;
    std::lock_guard<std::recursive_mutex> lock(g_mutex);
    MakeGlobal(strm->sys.drv_idx, &param->rec_id);
    MakeGlobal(strm->sys.drv_idx, &param->play_id);
    return PJ_SUCCESS;
}

pj_status_t pjmedia_aud_stream_get_cap(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap cap, void *value)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    // Cap queries and changes are forwarded to the driver without taking the registry lock.
    return strm->op->get_cap(strm, cap, value);
}

pj_status_t pjmedia_aud_stream_set_cap(pjmedia_aud_stream *strm, pjmedia_aud_dev_cap cap, const void *value)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    return strm->op->set_cap(strm, cap, value);
}

pj_status_t pjmedia_aud_stream_start(pjmedia_aud_stream *strm)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    // Start, stop and destroy forward directly to the stream's driver operations.
    return strm->op->start(strm);
}

pj_status_t pjmedia_aud_stream_stop(pjmedia_aud_stream *strm)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    return strm->op->stop(strm);
}

pj_status_t pjmedia_aud_stream_destroy(pjmedia_aud_stream *strm)
{
    PJ_ASSERT_RETURN(strm, PJ_EINVAL);
    // The stream is released by its driver; the registry keeps no record of it.
    return strm->op->destroy(strm);
}

} // extern "C"
