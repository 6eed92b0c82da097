#pragma once

namespace ESS {

// Traits mixed into exception classes and tested with dynamic_cast.
class IExceptionTrait {
public:
    virtual ~IExceptionTrait() = default;
};

// The application's exception hook does not log such exceptions.
class INonTraceable : public IExceptionTrait {};

// The throw protocol attaches no stack trace to such exceptions.
class INoStackTrace : public IExceptionTrait {};

}  // namespace ESS
