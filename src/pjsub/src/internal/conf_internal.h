/* Conference bridge state shared by its API and its mixing cycle (C++ only). */
#ifndef PJSUB_INTERNAL_CONF_INTERNAL_H
#define PJSUB_INTERNAL_CONF_INTERNAL_H

#include <pjmedia/conference.h>
#include <pjmedia/delaybuf.h>
#include <pjmedia/resample.h>
#include <pj/os.h>

#include <atomic>

namespace pjsub_conf {

// Adjustments are stored as multipliers of 1/128; beyond this every non-zero sample clips anyway.
constexpr int kMaxMultiplier = 128 * 32768;

struct ConfPort {
    pj_str_t name;
    pjmedia_port *port;             // NULL for slot 0
    pjmedia_port_op rx_setting;
    pjmedia_port_op tx_setting;
    int rx_adj;                     // as given
    int tx_adj;
    int rx_mul;                     // 128 + adj, capped
    int tx_mul;
    unsigned *listeners;
    unsigned listener_cnt;
    unsigned transmitter_cnt;

    // The port's own format; same_format when it equals the bridge's.
    unsigned clock_rate;
    unsigned channel_count;
    unsigned samples_per_frame;     // all channels
    bool same_format;

    // Other formats: port -> bridge (rx) and bridge -> port (tx) buffers, at port clock. rx_buf holds
    // bridge channels (converted on the way in), tx_buf port channels.
    pjmedia_resample *rx_resample;
    pjmedia_resample *tx_resample;
    pj_int16_t *port_frame;         // one frame of the port
    pj_int16_t *rx_buf;
    unsigned rx_buf_cap;
    unsigned rx_buf_count;
    unsigned cycle_samples;         // port-clock samples of one bridge cycle, bridge channels
    pj_int16_t *tx_buf;
    unsigned tx_buf_cap;
    unsigned tx_buf_count;
    pj_int16_t *tx_scratch;         // one cycle at port clock, bridge channels
    unsigned heartbeat;             // port samples per channel owed as NONE frames

    // This cycle: what was read from the port, and what its listeners mixed for it.
    pj_int16_t *rx_frame;
    pj_int16_t *tx_frame;
    pj_int32_t *mix_buf;
    unsigned mix_cnt;               // contributions this cycle
    const pj_int16_t *mix_single;   // the one contribution while mix_cnt == 1
    int last_mix_mul;
    unsigned rx_level;
    unsigned tx_level;

    pjmedia_delay_buf *delay_buf;   // slot 0 only
};

} // namespace pjsub_conf

struct pjmedia_conf {
    unsigned options;
    unsigned max_ports;
    unsigned port_cnt;
    unsigned connect_cnt;
    unsigned clock_rate;
    unsigned channel_count;
    unsigned samples_per_frame;
    unsigned bits_per_sample;
    pj_mutex_t *mutex;
    pjmedia_port *master_port;
    pjsub_conf::ConfPort **ports;
    // Teardown guard: master-port callbacks count themselves in `busy` before looking at `dead`;
    // destroy sets `dead` and waits for `busy` to drain.
    std::atomic<bool> dead;
    std::atomic<int> busy;
};

namespace pjsub_conf {

// Mixing cycle and capture entry; installed as the master port's callbacks.
pj_status_t MasterGetFrame(pjmedia_port *port, pjmedia_frame *frame);
pj_status_t MasterPutFrame(pjmedia_port *port, pjmedia_frame *frame);
// Level 0..127 of a frame (mean magnitude on a mu-law scale).
unsigned SignalLevel(const pj_int16_t *samples, unsigned count);

} // namespace pjsub_conf

#endif /* PJSUB_INTERNAL_CONF_INTERNAL_H */
