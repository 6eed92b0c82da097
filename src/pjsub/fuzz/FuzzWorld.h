// The media library world the codec and stream fuzz targets share: library, pool factory and an
// endpoint with every audio codec registered, made once per process, logging off.
#pragma once

#include <pjmedia.h>
#include <pjmedia-codec.h>
#include <pjlib.h>

namespace FuzzSupport {

struct World {
    pj_caching_pool cp;
    pjmedia_endpt* endpt = nullptr;
    bool ok = false;

    World()
    {
        pj_init();
        pj_log_set_level(0);
        pj_caching_pool_init(&cp, nullptr, 0);
        ok = pjmedia_endpt_create2(&cp.factory, nullptr, 0, &endpt) == PJ_SUCCESS &&
             pjmedia_codec_register_audio_codecs(endpt, nullptr) == PJ_SUCCESS;
    }
};

inline World& TheWorld()
{
    static World world;
    return world;
}

} // namespace FuzzSupport
