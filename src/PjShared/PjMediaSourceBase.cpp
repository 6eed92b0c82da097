#include "PjShared/PjMediaSourceBase.h"

#include "ESS/Assert.h"

namespace PjShared {

std::int64_t PjMediaSourceBase::Seek(std::int64_t)
{
    ESS_HALT("Unsupported");
    return -1;
}

std::int64_t PjMediaSourceBase::Duration() const
{
    ESS_HALT("Unsupported");
    return 0;
}

PjAudioParams PjMediaSourceBase::AudioParams() const
{
    ESS_HALT("Unsupported");
    return {};
}

}  // namespace PjShared
