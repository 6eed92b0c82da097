/* Readability watch on the endpoint's worker threads (the subset's replacement for an ioqueue).
 * Media transports register their sockets here. */
#ifndef PJSUB_INTERNAL_ENDPT_POLLER_H
#define PJSUB_INTERNAL_ENDPT_POLLER_H

#include <pjmedia/endpoint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pjsub_poll_key pjsub_poll_key;

/* Runs on a worker thread when the socket is readable; one socket's callback never runs on two
 * workers at once. It should read until the socket would block (the socket is non-blocking). */
typedef void (*pjsub_poll_cb)(void *user_data);

/* Makes sock non-blocking and watches it. Without workers the callback never runs. */
pj_status_t pjsub_endpt_poll_register(pjmedia_endpt *endpt, pj_sock_t sock, pjsub_poll_cb cb, void *user_data,
                                      pjsub_poll_key **p_key);

/* Stops the watch. When it returns the callback is not running and will not run again (called
 * from inside the callback itself, the callback just finishes). */
pj_status_t pjsub_endpt_poll_unregister(pjmedia_endpt *endpt, pjsub_poll_key *key);

#ifdef __cplusplus
}
#endif

#endif /* PJSUB_INTERNAL_ENDPT_POLLER_H */
