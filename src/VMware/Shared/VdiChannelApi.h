/* The desktop client's virtual-channel API as the plug-in and the test host use it: a C ABI of
   this project's own. The event values and the record's field order are the API's; the result
   codes beyond 0 are ours. */
#pragma once
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
enum { CHANNEL_NAME_SIZE = 8, CHANNEL_MAX_MESSAGE = 1600, CHANNEL_VERSION_1 = 1 };
typedef struct CHANNEL_DEF {
    char name[CHANNEL_NAME_SIZE];
    uint32_t options;
} CHANNEL_DEF;

enum ChannelEvent {
    CHANNEL_EVENT_INITIALIZED = 0,
    CHANNEL_EVENT_CONNECTED = 1,
    CHANNEL_EVENT_V1_CONNECTED = 2,
    CHANNEL_EVENT_DISCONNECTED = 3,
    CHANNEL_EVENT_TERMINATED = 4,
    CHANNEL_EVENT_DATA_RECEIVED = 10,
    CHANNEL_EVENT_WRITE_COMPLETE = 11,
    CHANNEL_EVENT_WRITE_CANCELLED = 12
};
/* A middle chunk carries neither flag. */
enum ChannelFlag { CHANNEL_FLAG_FIRST = 1, CHANNEL_FLAG_LAST = 2 };
enum ChannelResult {
    VXCH_RC_OK = 0,
    VXCH_RC_BAD_ARGUMENT = 1,
    VXCH_RC_NOT_INITIALIZED = 2,
    VXCH_RC_BAD_INIT_HANDLE = 3,
    VXCH_RC_BAD_OPEN_HANDLE = 4,
    VXCH_RC_NOT_CONNECTED = 5,
    VXCH_RC_ALREADY_OPEN = 6,
    VXCH_RC_TOO_LONG = 7,
    VXCH_RC_QUEUE_FULL = 8,
    VXCH_RC_REFUSED_BY_SCRIPT = 9
};

typedef void (*VxChInitEventFn)(void* initHandle, uint32_t event, void* data, uint32_t dataLength);
typedef void (*VxChOpenEventFn)(uint32_t openHandle, uint32_t event, void* data, uint32_t dataLength,
                                uint32_t totalLength, uint32_t dataFlags);
typedef uint32_t (*VxChInitFn)(void** initHandle, CHANNEL_DEF* channels, int32_t channelCount,
                               uint32_t versionRequested, VxChInitEventFn proc);
typedef uint32_t (*VxChOpenFn)(void* initHandle, uint32_t* openHandle, char* channelName, VxChOpenEventFn proc);
typedef uint32_t (*VxChCloseFn)(uint32_t openHandle);
typedef uint32_t (*VxChWriteFn)(uint32_t openHandle, void* data, uint32_t dataLength, void* userData);

typedef struct CHANNEL_ENTRY_POINTS {
    uint32_t size;
    uint32_t protocolVersion;
    VxChInitFn VirtualChannelInit;
    VxChOpenFn VirtualChannelOpen;
    VxChCloseFn VirtualChannelClose;
    VxChWriteFn VirtualChannelWrite;
} CHANNEL_ENTRY_POINTS;

/* TRUE 1, FALSE 0 */
typedef int32_t (*VxChEntryFn)(CHANNEL_ENTRY_POINTS* entryPoints);
#define VX_CHANNEL_ENTRY_SYMBOL "VirtualChannelEntry"
#ifdef __cplusplus
}
#endif
