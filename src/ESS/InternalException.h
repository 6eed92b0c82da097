#pragma once

#include "ESS/Exception.h"
#include "ESS/ExceptionTraits.h"

namespace ESS {

// An error a component raises and handles itself: the hooks do not log it and no stack trace is
// captured. Tag only makes the class distinct per component.
template <class Tag>
class InternalException : public Exception, public INonTraceable, public INoStackTrace {
public:
    using Exception::Exception;
};

}  // namespace ESS
