#pragma once

#include <pulse/pulseaudio.h>

namespace PlatformMediaImpl {

// The sound server's client library, bound by name at run time: a machine without it has no
// sound-server device layer. Only the declarations of the library's headers are used here.
#define VX_PULSE_ENTRIES(X)                                                                                  \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_start)                  \
    X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_unlock)                \
    X(pa_threaded_mainloop_wait) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_get_api)             \
    X(pa_context_new_with_proplist) X(pa_context_unref) X(pa_context_connect) X(pa_context_disconnect)      \
    X(pa_context_get_state) X(pa_context_set_state_callback) X(pa_context_set_subscribe_callback)           \
    X(pa_context_subscribe) X(pa_context_get_server_info) X(pa_context_get_sink_info_list)                  \
    X(pa_context_get_source_info_list) X(pa_context_get_sink_info_by_name)                                  \
    X(pa_context_get_source_info_by_name) X(pa_context_get_sink_info_by_index)                              \
    X(pa_context_get_source_info_by_index) X(pa_context_set_sink_volume_by_name)                            \
    X(pa_context_set_source_volume_by_name) X(pa_context_set_sink_mute_by_name)                             \
    X(pa_context_set_source_mute_by_name) X(pa_operation_unref) X(pa_operation_get_state)                   \
    X(pa_proplist_new) X(pa_proplist_free) X(pa_proplist_sets) X(pa_cvolume_set) X(pa_cvolume_avg)          \
    X(pa_stream_new_with_proplist) X(pa_stream_unref) X(pa_stream_connect_playback) X(pa_stream_disconnect) \
    X(pa_stream_get_state) X(pa_stream_set_state_callback) X(pa_stream_set_write_callback)                  \
    X(pa_stream_begin_write) X(pa_stream_write) X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api)   \
    X(pa_mainloop_iterate) X(pa_mainloop_wakeup)

struct PulseApi {
#define VX_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    VX_PULSE_ENTRIES(VX_PULSE_MEMBER)
#undef VX_PULSE_MEMBER

    // The library's entries, bound once per process; null when the library or an entry is missing.
    static const PulseApi* Get();
};

}  // namespace PlatformMediaImpl
