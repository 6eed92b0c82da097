#include <pjsua-lib/pjsua.h>
#include <pj/assert.h>
#include <pj/errno.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::atomic<pjmedia_conf*> g_conf{nullptr};

/* Clamped before the conversion: a huge level has no integer. Below -1 the adjustment is still
 * below silence, which the conference refuses. */
int Adjustment(float level)
{
    return (int)((std::clamp(level, -1.0f, 1000.0f) - 1) * 128);
}

} // namespace

extern "C" {

pj_status_t pjsua_enum_aud_devs(pjmedia_aud_dev_info info[], unsigned *count)
{
    PJ_ASSERT_RETURN(info && count, PJ_EINVAL);
    unsigned n = pjmedia_aud_dev_count();
    if (n > *count)
        n = *count;
    for (unsigned i = 0; i < n; ++i) {
        pj_status_t status = pjmedia_aud_dev_get_info((pjmedia_aud_dev_index)i, &info[i]);
        if (status != PJ_SUCCESS)
            return status;
    }
    *count = n;
    return PJ_SUCCESS;
}

pj_status_t pjsua_conf_adjust_tx_level(pjsua_conf_port_id slot, float level)
{
    pjmedia_conf *conf = g_conf.load();
    PJ_ASSERT_RETURN(conf && slot >= 0 && !std::isnan(level), PJ_EINVAL);
    return pjmedia_conf_adjust_tx_level(conf, (unsigned)slot, Adjustment(level));
}

pj_status_t pjsua_conf_adjust_rx_level(pjsua_conf_port_id slot, float level)
{
    pjmedia_conf *conf = g_conf.load();
    PJ_ASSERT_RETURN(conf && slot >= 0 && !std::isnan(level), PJ_EINVAL);
    return pjmedia_conf_adjust_rx_level(conf, (unsigned)slot, Adjustment(level));
}

void pjsua_shim_set_conf(pjmedia_conf *conf)
{
    g_conf.store(conf);
}

} // extern "C"
