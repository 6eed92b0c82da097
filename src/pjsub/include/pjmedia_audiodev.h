/* Umbrella header of the audio device subsystem. */
#ifndef __PJMEDIA_AUDIODEV_UMBRELLA_H__
#define __PJMEDIA_AUDIODEV_UMBRELLA_H__

#include <pjmedia-audiodev/audiodev.h>

#endif /* __PJMEDIA_AUDIODEV_UMBRELLA_H__ */
