#pragma once

#include "Utils/IBasicInterface.h"

namespace ESS {

// Traits mixed into exception classes and tested with dynamic_cast.
class IExceptionTrait {};

// The application's exception hook does not log such exceptions.
class INonTraceable : public IExceptionTrait, public Utils::IBasicInterface {};

// The throw protocol attaches no stack trace to such exceptions.
class INoStackTrace : public IExceptionTrait, public Utils::IBasicInterface {};

}  // namespace ESS
