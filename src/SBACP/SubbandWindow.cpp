#include "SBACP/Subband.h"

// Read-only and constant-initialised, so every canceller may share it without a lock.
const float g_SubbandWindow[960] = {
#include "SBACP/SubbandWindow.inc"
};
