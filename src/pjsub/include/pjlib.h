/* Umbrella header of the base library. */
#ifndef __PJLIB_H__
#define __PJLIB_H__

#include <pj/config.h>
#include <pj/types.h>
#include <pj/assert.h>
#include <pj/errno.h>
#include <pj/ctype.h>
#include <pj/list.h>
#include <pj/lock.h>
#include <pj/log.h>
#include <pj/os.h>
#include <pj/pool.h>
#include <pj/rand.h>
#include <pj/sock.h>
#include <pj/string.h>

#endif /* __PJLIB_H__ */
