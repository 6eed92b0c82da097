/* Media session header of pjmedia. The subset builds one stream per SDP pair and has no session
 * object: this header only gathers what a session user includes. */
#ifndef __PJMEDIA_SESSION_H__
#define __PJMEDIA_SESSION_H__

#include <pjmedia/endpoint.h>
#include <pjmedia/sdp.h>
#include <pjmedia/stream.h>

#endif /* __PJMEDIA_SESSION_H__ */
