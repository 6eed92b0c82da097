#ifndef __PJLIB_UTIL_CONFIG_H__
#define __PJLIB_UTIL_CONFIG_H__

#include <pj/config.h>

#endif /* __PJLIB_UTIL_CONFIG_H__ */
