/* Pseudo random numbers, seeded per process at pj_init. */
#ifndef __PJ_RAND_H__
#define __PJ_RAND_H__

#include <pj/types.h>

PJ_BEGIN_DECL

/* 0..RAND_MAX (at least 0x7FFF); safe from any thread. */
PJ_DECL(int) pj_rand(void);
PJ_DECL(void) pj_srand(unsigned int seed);

PJ_END_DECL

#endif /* __PJ_RAND_H__ */
