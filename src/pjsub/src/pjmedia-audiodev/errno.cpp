/*
 * Maps pjmedia-audiodev status codes to message text. A static table pairs each code with its
 * text, and the exported strerror passes that table to a shared lookup helper together with a
 * fallback format, writing into the caller's buffer.
 */
#include <pjmedia-audiodev/errno.h>

#include "internal/errtext.h"

namespace {

// Each entry ties one status code to its text, so a code added here is described by
// pjmedia_audiodev_strerror with no other change.
const pjsub_err_entry kAudiodevErrors[] = {
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_ERR, "Unspecified audio device error"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_SYSERR, "Unknown error from audio driver"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_INIT, "Audio subsystem not initialized"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_INVDEV, "Invalid audio device"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_NODEV, "Found no audio devices"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_NODEFDEV, "Unable to find default audio device"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_NOTREADY, "Audio device not ready"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_INVCAP, "Invalid or unsupported audio capability"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_INVOP, "Invalid or unsupported audio device operation"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_BADFORMAT, "Bad or invalid audio device format"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_SAMPFORMAT, "Invalid audio device sample format"),
    PJSUB_ERR_ENTRY(PJMEDIA_EAUD_BADLATENCY, "Bad audio latency setting"),
};

} // namespace

extern "C" pj_str_t pjmedia_audiodev_strerror(pj_status_t status, char *buffer, pj_size_t bufsize)
{
    // The entry count comes from the array at compile time. A status not found in the table is
    // reported through the fallback format, which prints the raw number through its %d.
    return pjsub_err_lookup(kAudiodevErrors, PJ_ARRAY_SIZE(kAudiodevErrors), status,
                            "Unknown pjmedia-audiodev error %d", buffer, bufsize);
}
