/* The media library's view of the audio device subsystem. */
#ifndef __PJMEDIA_AUDIODEV_H__
#define __PJMEDIA_AUDIODEV_H__

#include <pjmedia-audiodev/audiodev.h>

#endif /* __PJMEDIA_AUDIODEV_H__ */
