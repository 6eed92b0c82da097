/* Umbrella header of the utility library (only its init and error range are part of the subset). */
#ifndef __PJLIB_UTIL_H__
#define __PJLIB_UTIL_H__

#include <pjlib-util/types.h>
#include <pjlib-util/errno.h>

#endif /* __PJLIB_UTIL_H__ */
