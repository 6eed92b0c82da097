#pragma once

#include "ESS/BaseException.h"

namespace ESS {

// The record of a failed assertion; built and reported by RaiseAssertion, never thrown.
class Assertion : public BaseException {
public:
    using BaseException::BaseException;
};

}  // namespace ESS
