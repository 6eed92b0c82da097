#pragma once

#include "ESS/BaseException.h"

namespace ESS {

// A failed check reported as a throwable exception instead of ending the process; its message is
// the condition text. Not an ESS::Exception.
class TutException : public BaseException {
public:
    using BaseException::BaseException;
};

}  // namespace ESS
